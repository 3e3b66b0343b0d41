// Two AI applications edit one project at once through two MCP servers, each opening the
// project again now and then (as a client does after a restart): every edit and every open goes
// through. A request that meets the other program's request holding the project waits for it
// rather than answering `conflict`. argv[2] is the vornakel binary.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { call, connect, ok, temporaryWorkspace } from './mcp_client.mjs';

const bin = process.argv[2];
const folders = temporaryWorkspace('vornakel-mcp-two-');
const edits = 100;

async function openForEditing(client, tag, round) {
  const opened = await call(client, 'open_project', { relative_path: 'shared' });
  assert.equal(opened.ok, true, `${tag} open ${round}: ${JSON.stringify(opened.error)}`);
  const draftId = (await ok(client, 'get_world', {})).drafts[0].id;
  const prepared = await call(client, 'prepare_draft',
    { draft_id: draftId, operation_id: `${tag}-prep-${round}`, mode: 'overwrite' });
  assert.equal(prepared.ok, true, `${tag} prepare ${round}: ${JSON.stringify(prepared.error)}`);
  return prepared.result.id;
}

// Renames its own object `edits` times, opening the project again every tenth edit.
async function edit(client, tag, target) {
  let draftId = await openForEditing(client, tag, 0);
  for (let i = 0; i < edits; i++) {
    if (i % 10 === 9) draftId = await openForEditing(client, tag, i);
    const answer = await call(client, 'edit_draft', {
      draft_id: draftId,
      operation_id: `${tag}-${i}`,
      operations: [{ type: 'object.rename', target_object_id: target, name: `${tag} ${i}` }],
      preconditions: [],
    });
    assert.equal(answer.ok, true, `${tag} edit ${i}: ${JSON.stringify(answer.error)}`);
  }
}

test('two servers editing one project both get every edit and open through', async () => {
  const first = await connect(bin, folders);
  const second = await connect(bin, folders);
  try {
    await ok(first, 'create_project', { relative_path: 'shared', name: 'shared' });
    await Promise.all([edit(first, 'a', 'object.floor'), edit(second, 'b', 'object.light')]);
    const world = await ok(first, 'get_world', {});
    const draft = await ok(first, 'get_draft', { draft_id: world.drafts[0].id });
    assert.equal(draft.document.objects['object.floor'].name, `a ${edits - 1}`);
    assert.equal(draft.document.objects['object.light'].name, `b ${edits - 1}`);
  } finally {
    await first.close();
    await second.close();
  }
});
