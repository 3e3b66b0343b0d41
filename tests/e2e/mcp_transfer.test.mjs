// Files moved between the allowed folder and a project through the official SDK client: a model
// and a picture uploaded and listed, a file that is not what it claims refused without leaving a
// record, and a draft that places both exported as a new ZIP (named with ".ZIP") that unzip checks and that
// imports back into a new project holding the same document; an existing target is left alone.
// argv[2] is the vornakel binary; the import runs in local_authoring_tests beside it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { call, connect as connectTo, ok, temporaryWorkspace } from './mcp_client.mjs';

const bin = process.argv[2];
const testBinary = path.resolve(path.dirname(bin), '..', 'local_authoring', 'local_authoring_tests');
const folders = temporaryWorkspace('vornakel-mcp-transfer-');
const { workspace } = folders;
const models = '/usr/share/assimp/models/glTF2';

test('upload a model and a picture, export a draft, import it back', async () => {
  fs.mkdirSync(path.join(workspace, 'files'));
  fs.mkdirSync(path.join(workspace, 'exports'));
  fs.copyFileSync(path.join(models, 'BoxTextured-glTF-Binary/BoxTextured.glb'), path.join(workspace, 'files/box.glb'));
  fs.copyFileSync(path.join(models, 'BoxTextured-glTF/CesiumLogoFlat.png'), path.join(workspace, 'files/logo.png'));
  fs.writeFileSync(path.join(workspace, 'files/notes.png'), 'not a picture');

  const client = await connectTo(bin, folders);
  try {
    const created = await ok(client, 'create_project', { relative_path: 'castle', name: '城' });
    const draftId = created.writable_drafts[0];

    const uploaded = [];
    for (const [file, kind, mime] of [['box.glb', 'model', 'model/gltf-binary'], ['logo.png', 'image', 'image/png']]) {
      const asset = await ok(client, 'upload_asset',
        { relative_path: `files/${file}`, name: file, kind, mime_type: mime });
      assert.equal(asset.status, 'ready');
      assert.equal(asset.name, file);
      uploaded.push(asset.id);
    }
    const refused = await call(client, 'upload_asset',
      { relative_path: 'files/notes.png', name: 'notes', kind: 'image', mime_type: 'image/png' });
    assert.equal(refused.ok, false);
    const outside = await call(client, 'upload_asset',
      { relative_path: '../outside.png', name: 'x', kind: 'image', mime_type: 'image/png' });
    assert.equal(outside.error.code, 'unsafe_path');
    const listed = await ok(client, 'list_assets', {});
    assert.deepEqual(listed.map((a) => a.id).sort(), [...uploaded].sort());

    // The draft places the model and shows the picture as its panorama, so both travel along.
    const [model, picture] = uploaded;
    const start = await ok(client, 'get_draft', { draft_id: draftId });
    const document = structuredClone(start.document);
    const chair = structuredClone(document.objects['object.spawn']);
    Object.assign(chair, { id: 'object.chair', kind: 'group', components: { model: { asset_id: model } } });
    document.objects['object.chair'] = chair;
    document.scene_presets['scene.start'].environment = { panorama_asset_id: picture };
    await ok(client, 'save_draft', {
      draft_id: draftId, operation_id: 'place-chair', mode: 'update',
      expected_draft_revision: start.draft_revision, document,
    });
    const draft = await ok(client, 'get_draft', { draft_id: draftId });
    assert.deepEqual(draft.document.objects['object.chair'], chair);
    const summary = await ok(client, 'export_zip', { relative_path: 'exports/castle.ZIP', draft_id: draftId });
    const archive = path.join(workspace, 'exports/castle.ZIP');
    assert.equal(summary.path, archive);
    assert.equal(summary.archive_bytes, fs.statSync(archive).size);
    assert.equal(summary.asset_count, 2);
    assert.deepEqual(fs.readdirSync(path.join(workspace, 'exports')), ['castle.ZIP']);
    execFileSync('unzip', ['-tq', archive], { stdio: ['ignore', 'ignore', 'inherit'] });

    const before = fs.readFileSync(archive);
    const again = await call(client, 'export_zip', { relative_path: 'exports/castle.ZIP', draft_id: draftId });
    assert.deepEqual(again.error, {
      code: 'already_exists', message: '既存のファイルは上書きできません。新しいZIP名を指定してください。',
    });
    assert.deepEqual(fs.readFileSync(archive), before);
    const wrong = await call(client, 'export_zip', { relative_path: 'exports/castle.zip.txt', draft_id: draftId });
    assert.equal(wrong.error.message, '書き出し先は.zipファイルにしてください。');
    const nowhere = await call(client, 'export_zip', { relative_path: 'nowhere/castle.zip', draft_id: draftId });
    assert.deepEqual(nowhere.error, { code: 'not_found', message: '書き出し先のフォルダ「nowhere」がありません。' });

    execFileSync(testBinary, ['--gtest_filter=ArchiveFromEnvironment.*'], {
      env: { ...process.env, VORNAKEL_IMPORT_ARCHIVE: archive, VORNAKEL_IMPORT_TARGET: path.join(workspace, 'imported') },
      stdio: ['ignore', 'ignore', 'inherit'],
    });
    const opened = await ok(client, 'open_project', { relative_path: 'imported' });
    assert.equal(opened.project.name, '城');
    const copy = await ok(client, 'get_draft', { draft_id: opened.writable_drafts[0] });
    assert.deepEqual(copy.document, draft.document);
    assert.deepEqual((await ok(client, 'list_assets', {})).map((a) => a.id).sort(), [...uploaded].sort());
  } finally {
    await client.close();
  }
});
