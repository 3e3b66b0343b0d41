// Edits a project's active draft through the MCP server, as an AI application would, against
// the revisions it reads first: node mcp_edit.mjs VORNAKEL WORKSPACE PROJECT OPERATIONS_JSON
import { call, connect } from '../mcp_client.mjs';

const [bin, workspace, project, operationsText] = process.argv.slice(2);
const operations = JSON.parse(operationsText);
const client = await connect(bin, { workspace, env: { ...process.env } });
// The open window reads the project every half second under the project lock; a request that
// meets the lock held answers `conflict`, and an AI application asks again.
const ok = async (client, name, args) => {
  for (let attempt = 0; ; ++attempt) {
    const answer = await call(client, name, args);
    if (answer.ok) return answer.result;
    if (answer.error?.code !== 'conflict' || attempt >= 40) throw new Error(`${name}: ${JSON.stringify(answer.error)}`);
    await new Promise((done) => setTimeout(done, 100));
  }
};
try {
  await ok(client, 'open_project', { relative_path: project });
  const world = await ok(client, 'get_world', {});
  const draftId = world.drafts[0].id;
  await ok(client, 'prepare_draft', { draft_id: draftId, operation_id: `prep-${Date.now()}`, mode: 'overwrite' });
  const draft = await ok(client, 'get_draft', { draft_id: draftId });
  const targets = [...new Set(operations.map((operation) => operation.target_object_id))];
  await ok(client, 'edit_draft', {
    draft_id: draftId, operation_id: `edit-${Date.now()}`, operations,
    preconditions: targets.map((id) => ({ entity_type: 'object', entity_id: id, revision: draft.entity_revisions?.[`object:${id}`] ?? 0 })),
  });
  console.log('edited');
} finally {
  await client.close();
}
