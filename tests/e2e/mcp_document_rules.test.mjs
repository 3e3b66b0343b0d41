// The document rules hold at every door an AI application can use: a draft whose objects form a
// parent cycle, hang from a missing parent or number more than 10,000 is called invalid by
// validate_document and refused by save_draft, and the stored draft stays as it was, readable
// and editable.
// argv[2] is the vornakel binary.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { call, connect, ok, temporaryWorkspace } from './mcp_client.mjs';

const bin = process.argv[2];
const folders = temporaryWorkspace('vornakel-mcp-rules-');

test('documents the rules refuse are called invalid and never saved', async () => {
  const client = await connect(bin, folders);
  try {
    const created = await ok(client, 'create_project', { relative_path: 'rules', name: '規則' });
    const draftId = created.writable_drafts[0];
    const before = await ok(client, 'get_draft', { draft_id: draftId });
    await ok(client, 'prepare_draft', { draft_id: draftId, operation_id: 'prep-1', mode: 'overwrite' });
    assert.deepEqual(await ok(client, 'validate_document', { document: before.document }),
      { valid: true, local_assets_checked: true });

    const edited = (edit) => {
      const document = structuredClone(before.document);
      edit(document);
      return document;
    };
    const cases = [
      ['parent cycle', edited((d) => {
        d.objects['object.floor'].parent_id = 'object.spawn';
        d.objects['object.spawn'].parent_id = 'object.floor';
      }), '階層が循環しています'],
      ['dangling parent', edited((d) => { d.objects['object.floor'].parent_id = 'object.gone'; }),
        '親が存在しません: object.gone'],
      ['12,000 objects', edited((d) => {
        for (let i = 0; i < 12000; i += 1) {
          const id = `object.box${i}`;
          d.objects[id] = { ...d.objects['object.spawn'], id, kind: 'group' };
        }
      }), 'Object上限を超えています'],
    ];
    for (const [name, document, message] of cases) {
      const checked = await call(client, 'validate_document', { document });
      assert.equal(checked.ok, false, name);
      assert.deepEqual(checked.error, { code: 'invalid_document', message }, name);
      const saved = await call(client, 'save_draft', {
        draft_id: draftId, operation_id: `save-${name}`, mode: 'update',
        expected_draft_revision: before.draft_revision, document,
      });
      assert.equal(saved.ok, false, name);
      assert.equal(saved.error.code, 'invalid_document', name);
      assert.equal(saved.error.message, message, name);
    }

    // Nothing was stored: the draft reads back unchanged and still takes an edit.
    const after = await ok(client, 'get_draft', { draft_id: draftId });
    assert.equal(after.draft_revision, before.draft_revision);
    assert.deepEqual(after.document, before.document);
    const renamed = edited((d) => { d.objects['object.spawn'].name = '入口'; });
    await ok(client, 'save_draft', {
      draft_id: draftId, operation_id: 'save-good', mode: 'update',
      expected_draft_revision: before.draft_revision, document: renamed,
    });
    const stateFile = path.join(folders.workspace, 'rules', '.vornakel', 'project.json');
    const state = JSON.parse(fs.readFileSync(stateFile, 'utf8'));
    assert.equal(state.drafts[draftId].document.objects['object.spawn'].name, '入口');
  } finally {
    await client.close();
  }
});
