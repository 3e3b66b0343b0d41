// The document rules hold at every door an AI application can use: a draft whose objects form a
// parent cycle, hang from a missing parent or number more than 10,000 is called invalid by
// validate_document and refused by save_draft, and the stored draft stays as it was, readable
// and editable.
// argv[2] is the vornakel binary.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const bin = process.argv[2];
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'vornakel-mcp-rules-'));
process.on('exit', () => fs.rmSync(tmp, { recursive: true, force: true }));
const workspace = path.join(tmp, 'ws');
fs.mkdirSync(workspace);
fs.mkdirSync(path.join(tmp, 'home'));

const env = {
  PATH: process.env.PATH ?? '/usr/bin:/bin',
  HOME: path.join(tmp, 'home'),
  XDG_DATA_HOME: path.join(tmp, 'data'),
  XDG_CONFIG_HOME: path.join(tmp, 'config'),
};

async function call(client, name, args) {
  const answer = await client.callTool({ name, arguments: args });
  assert.equal(answer.content.length, 1);
  return answer.structuredContent;
}

async function ok(client, name, args) {
  const answer = await call(client, name, args);
  assert.equal(answer.ok, true, `${name}: ${JSON.stringify(answer.error)}`);
  return answer.result;
}

test('documents the rules refuse are called invalid and never saved', async () => {
  const transport = new StdioClientTransport({
    command: bin, args: ['--mcp', '--workspace', workspace], env, stderr: 'pipe',
  });
  const client = new Client({ name: 'vornakel-e2e', version: '1.0.0' });
  await client.connect(transport);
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
        '親が存在しません: object.floor'],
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
    const stateFile = path.join(workspace, 'rules', '.vornakel', 'project.json');
    const state = JSON.parse(fs.readFileSync(stateFile, 'utf8'));
    assert.equal(state.drafts[draftId].document.objects['object.spawn'].name, '入口');
  } finally {
    await client.close();
  }
});
