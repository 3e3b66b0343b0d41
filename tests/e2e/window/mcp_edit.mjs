// Renames one object of a project's active draft through the MCP server, as an AI application
// would: node mcp_rename.mjs VORNAKEL WORKSPACE PROJECT OBJECT_ID NEW_NAME
import { call, connect } from '../mcp_client.mjs';

const [bin, workspace, project, objectId, name] = process.argv.slice(2);
const client = await connect(bin, { workspace, env: { ...process.env } });
// The open window reads the project every half second under the project lock; a request that
// meets the lock held answers `conflict` at once, and an AI application asks again.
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
  const revision = draft.entity_revisions?.[`object:${objectId}`] ?? 0;
  await ok(client, 'edit_draft', {
    draft_id: draftId, operation_id: `rename-${Date.now()}`,
    operations: [{ type: 'object.rename', target_object_id: objectId, name }],
    preconditions: [{ entity_type: 'object', entity_id: objectId, revision }],
  });
  console.log('renamed');
} finally {
  await client.close();
}
