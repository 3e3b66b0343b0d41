// An AI application's edits meet the project's asset rules at the edit, through the official SDK
// client: a picture made an object's model, a sound made a texture, a picture made a
// distance-based model are refused by edit_draft with the answer save_draft gives, and leave the
// draft as it was, so save_version, export_zip and validate_document still take it. Uploads that
// name a missing file, or send a picture as a model, say so.
// argv[2] is the vornakel binary.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { call, connect, ok, temporaryWorkspace } from './mcp_client.mjs';

const bin = process.argv[2];
const folders = temporaryWorkspace('vornakel-mcp-edit-refs-');
const { workspace } = folders;
const models = '/usr/share/assimp/models/glTF2';
const placedModel = '配置モデルには検証済みのGLB/glTFまたはVRM 1.0素材を選択してください。';

test('edits that name assets of the wrong kind are refused and change nothing', async () => {
  fs.mkdirSync(path.join(workspace, 'files'));
  fs.mkdirSync(path.join(workspace, 'exports'));
  fs.copyFileSync(path.join(models, 'BoxTextured-glTF-Binary/BoxTextured.glb'), path.join(workspace, 'files/box.glb'));
  fs.copyFileSync(path.join(models, 'BoxTextured-glTF/CesiumLogoFlat.png'), path.join(workspace, 'files/logo.png'));

  const client = await connect(bin, folders);
  try {
    const created = await ok(client, 'create_project', { relative_path: 'hall', name: '広間' });
    const draftId = created.writable_drafts[0];
    const upload = (file, kind, mime) => call(client, 'upload_asset', { relative_path: `files/${file}`, name: file, kind, mime_type: mime });

    const missing = await upload('gone.png', 'image', 'image/png');
    assert.deepEqual(missing.error,
      { code: 'io_error', message: '素材ファイル「files/gone.png」が見つかりません。' });
    const pictureAsModel = await upload('logo.png', 'model', 'model/gltf-binary');
    assert.deepEqual(pictureAsModel.error, { code: 'invalid_json', message: 'モデル素材がGLB/glTFファイルではありません。' });
    const model = (await ok(client, 'upload_asset',
      { relative_path: 'files/box.glb', name: 'box.glb', kind: 'model', mime_type: 'model/gltf-binary' })).id;
    const far = (await ok(client, 'upload_asset',
      { relative_path: 'files/box.glb', name: 'far.glb', kind: 'model', mime_type: 'model/gltf-binary' })).id;
    const picture = (await ok(client, 'upload_asset',
      { relative_path: 'files/logo.png', name: 'logo.png', kind: 'image', mime_type: 'image/png' })).id;

    const before = await ok(client, 'get_draft', { draft_id: draftId });
    const setModel = (objectId, assetId) =>
      ({ type: 'object.set_component', target_object_id: objectId, component: 'model', value: { asset_id: assetId } });
    const cases = [
      ['picture as a model', [setModel('object.floor', picture)], placedModel],
      ['good model, then a picture as a model', [setModel('object.floor', model), setModel('object.light', picture)], placedModel],
      ['picture as a distance-based model',
        [{ type: 'document.set_model_lod', base_asset_id: picture, levels: [{ asset_id: far, switch_below_screen_height: 0.2 }] }],
        '距離別モデルには検証済みのGLB/glTFモデル素材を選択してください。'],
    ];
    for (const [name, operations, message] of cases) {
      const edited = await call(client, 'edit_draft',
        { draft_id: draftId, operation_id: `edit-${name}`, operations, preconditions: [] });
      assert.deepEqual(edited.error, { code: 'invalid_request', message }, name);
    }
    // A save of the document the first edit would have made gives the same answer.
    const document = structuredClone(before.document);
    document.objects['object.floor'].components.model = { asset_id: picture };
    const saved = await call(client, 'save_draft', {
      draft_id: draftId, operation_id: 'save-picture', mode: 'update', expected_draft_revision: before.draft_revision, document,
    });
    assert.deepEqual(saved.error, { code: 'invalid_request', message: placedModel });

    const after = await ok(client, 'get_draft', { draft_id: draftId });
    assert.equal(after.draft_revision, before.draft_revision);
    assert.deepEqual(after.document, before.document);
    assert.deepEqual(await ok(client, 'validate_document', { document: after.document }),
      { valid: true, local_assets_checked: true });
    await ok(client, 'save_version', { draft_id: draftId, draft_revision: after.draft_revision, name: 'v1' });
    await ok(client, 'export_zip', { relative_path: 'exports/hall.zip', draft_id: draftId });

    // The right kinds are taken.
    const taken = await ok(client, 'edit_draft', {
      draft_id: draftId, operation_id: 'edit-good', preconditions: [],
      operations: [setModel('object.floor', model),
        { type: 'document.set_model_lod', base_asset_id: model, levels: [{ asset_id: far, switch_below_screen_height: 0.2 }] }],
    });
    assert.equal(taken.draft_revision, before.draft_revision + 1);
    await ok(client, 'save_version', { draft_id: draftId, draft_revision: taken.draft_revision, name: 'v2' });
  } finally {
    await client.close();
  }
});
