// An AI application that knows only the guide: it reads the api topic, takes the JSON examples
// of two edit operations out of it as they stand, names the existing object it changes in a
// precondition the way the topic says (entity_type, entity_id and the revision under
// "entity_type:entity_id" in get_draft's entity_revisions), and the edit succeeds.
// argv[2] is the vornakel binary.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { call, connect, ok, temporaryWorkspace } from './mcp_client.mjs';

const bin = process.argv[2];
const folders = temporaryWorkspace('vornakel-mcp-guide-');

// The one JSON block of an operation's section of the api topic.
function example(api, type) {
  const heading = `#### \`${type}\`\n`;
  const start = api.indexOf(heading);
  assert.notEqual(start, -1, `the api topic has no section for ${type}`);
  const next = api.indexOf('\n#', start + heading.length);
  const section = api.slice(start, next === -1 ? undefined : next);
  const block = section.match(/```json\n([^`]*)\n```/);
  assert.ok(block, `the section of ${type} has no JSON example`);
  return JSON.parse(block[1]);
}

test('an edit built from the guide alone is accepted', async () => {
  const client = await connect(bin, folders);
  try {
    const guide = (await ok(client, 'get_authoring_guide', {})).guide;
    const api = (await ok(client, 'get_authoring_guide', { topic: 'api' })).guide;
    // What the texts promise and the steps below rely on.
    assert.match(guide, /prepare_draft/);
    assert.match(api, /entity_revisions/);
    assert.match(api, /"object:object\.floor"/);

    const created = await ok(client, 'create_project', { relative_path: 'guided', name: '案内' });
    const draftId = created.writable_drafts[0];
    const prepared = await ok(client, 'prepare_draft', { draft_id: draftId, operation_id: 'guide-prep' });
    const draft = await ok(client, 'get_draft', { draft_id: prepared.id });

    const create = example(api, 'object.create');
    const rename = example(api, 'object.rename');
    const target = rename.target_object_id;
    const preconditions = [{
      entity_type: 'object',
      entity_id: target,
      revision: draft.entity_revisions?.[`object:${target}`] ?? 0,
    }];
    const answer = await call(client, 'edit_draft', {
      draft_id: prepared.id, operation_id: 'guide-edit-1', operations: [create, rename], preconditions,
    });
    assert.equal(answer.ok, true, JSON.stringify(answer.error));

    const after = await ok(client, 'get_draft', { draft_id: prepared.id });
    assert.equal(after.document.objects[create.object.id].name, create.object.name);
    assert.equal(after.document.objects[target].name, rename.name);
    assert.ok(after.draft_revision > draft.draft_revision);
  } finally {
    await client.close();
  }
});
