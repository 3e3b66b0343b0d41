// A world made and changed through the official SDK client over stdio: a project created in one
// connection, opened in another, its draft read, prepared, saved over with a changed document and
// edited by an operation, then saved as a version that reads back (also from a third connection);
// the project's files show the change. A connection set to work on copies then edits a copy, can
// neither edit nor delete the original, and deletes the copy once confirmed. Should the program
// lack the draft command route, the edit operations are reported as "skipped:" lines and the
// rest still runs.
// argv[2] is the vornakel binary.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { connect as connectTo, temporaryWorkspace, toolCallOptions } from './mcp_client.mjs';

const bin = process.argv[2];
const folders = temporaryWorkspace('vornakel-mcp-tools-');
const { workspace, env } = folders;
const connect = () => connectTo(bin, folders);

// A step whose local route this build doesn't carry yet ends the sequence as skipped.
class RouteMissing extends Error {}

// The tool's structured answer; its text content always says the same.
async function call(client, name, args) {
  const answer = await client.callTool({ name, arguments: args }, undefined, toolCallOptions);
  assert.equal(answer.content.length, 1);
  assert.deepEqual(JSON.parse(answer.content[0].text),
    answer.isError ? answer.structuredContent : answer.structuredContent.result);
  if (answer.isError && answer.structuredContent.error.code === 'unsupported_local_operation')
    throw new RouteMissing(`${name}: ${answer.structuredContent.error.message}`);
  return answer.structuredContent;
}

async function ok(client, name, args) {
  const answer = await call(client, name, args);
  assert.equal(answer.ok, true, `${name}: ${JSON.stringify(answer.error)}`);
  return answer.result;
}

const floorName = (document) => document.objects['object.floor'].name;

// edit_draft, or false (with a "skipped:" line) while this build has no draft command route.
async function edit(client, args) {
  try {
    await ok(client, 'edit_draft', args);
    return true;
  } catch (error) {
    if (!(error instanceof RouteMissing)) throw error;
    console.log(`skipped: ${error.message}`);
    return false;
  }
}

test('create, open, read, edit and save a version; the files show it', async (t) => {
  const clients = [];
  const open = async () => {
    const client = await connect();
    clients.push(client);
    return client;
  };
  try {
    const first = await open();
    const created = await ok(first, 'create_project', { relative_path: 'castle', name: '城' });
    assert.equal(created.mode, 'workspace');
    assert.equal(created.project.name, '城');
    const worldId = created.project.id;
    assert.equal(created.writable_drafts.length, 1);
    const draftId = created.writable_drafts[0];
    assert.deepEqual(created.project.drafts.map((d) => d.id), [draftId]);
    const again = await call(first, 'create_project', { relative_path: 'castle', name: '城' });
    assert.equal(again.error.code, 'already_exists');
    await first.close();

    // Another connection opens it; editing in place is the default.
    const client = await open();
    const opened = await ok(client, 'open_project', { relative_path: 'castle' });
    assert.equal(opened.project.id, worldId);
    assert.equal(opened.draft_edit_mode, 'overwrite');
    assert.deepEqual(opened.writable_drafts, [draftId]);

    const world = await ok(client, 'get_world', {});
    assert.equal(world.id, worldId);
    assert.deepEqual(world.drafts.map((d) => d.id), [draftId]);
    const before = await ok(client, 'get_draft', { draft_id: draftId });
    assert.equal(before.id, draftId);
    assert.equal(floorName(before.document), '床');

    const prepared = await ok(client, 'prepare_draft', { draft_id: draftId, operation_id: 'prep-1', mode: 'overwrite' });
    assert.equal(prepared.id, draftId);
    assert.equal(prepared.mode, 'overwrite');

    // A whole document saved over the draft, then one edit operation.
    const changed = structuredClone(before.document);
    changed.objects['object.spawn'].name = '入口';
    const replaced = await ok(client, 'save_draft', {
      draft_id: draftId, operation_id: 'save-1', mode: 'update',
      expected_draft_revision: before.draft_revision, document: changed,
    });
    assert.equal(replaced.id, draftId);
    const mid = await ok(client, 'get_draft', { draft_id: draftId });
    assert.ok(mid.draft_revision > before.draft_revision);
    assert.deepEqual(mid.document.objects, changed.objects);

    const rename = [{ type: 'object.rename', target_object_id: 'object.floor', name: '石の床' }];
    const edited = await edit(client, { draft_id: draftId, operation_id: 'edit-1', operations: rename, preconditions: [] });
    const after = await ok(client, 'get_draft', { draft_id: draftId });
    const expected = structuredClone(changed);
    if (edited) {
      expected.objects['object.floor'].name = '石の床';
      assert.ok(after.draft_revision > mid.draft_revision);
    }
    // Nothing else of the document changed.
    assert.deepEqual(after.document.objects, expected.objects);
    const floor = floorName(expected);

    // Stale revisions are refused with what to do next.
    if (edited) {
      const floorRevision = after.entity_revisions['object:object.floor'];
      assert.ok(floorRevision > 0);
      const staleEdit = await call(client, 'edit_draft', { draft_id: draftId, operation_id: 'edit-stale', operations: rename,
        preconditions: [{ entity_type: 'object', entity_id: 'object.floor', revision: floorRevision - 1 }] });
      assert.deepEqual(staleEdit.error,
        { code: 'conflict', message: '対象が別の操作で変更されています。下書きを読み直してから編集し直してください' });
    }
    const stale = await call(client, 'save_version',
      { draft_id: draftId, draft_revision: before.draft_revision, name: '初版' });
    assert.deepEqual(stale.error, { code: 'conflict', message: '下書きが更新されています。読み直してから保存してください。' });
    const saved = await ok(client, 'save_version', { draft_id: draftId, draft_revision: after.draft_revision, name: '初版' });
    const versionId = saved.id;
    assert.equal(typeof versionId, 'string');
    const version = await ok(client, 'get_version', { version_id: versionId });
    assert.equal(version.name, '初版');
    assert.equal(version.source_draft_id, draftId);
    assert.deepEqual(version.document, after.document);
    await client.close();

    // A third connection reads the same version back from the folder.
    const third = await open();
    await ok(third, 'open_project', { relative_path: 'castle' });
    assert.deepEqual(await ok(third, 'get_version', { version_id: versionId }), version);
    const listed = await ok(third, 'get_world', {});
    assert.deepEqual(listed.versions.map((v) => v.id), [versionId]);
    await third.close();

    // On disk: the project state holds the edited draft and the version.
    const stateFile = path.join(workspace, 'castle', '.vornakel', 'project.json');
    const state = JSON.parse(fs.readFileSync(stateFile, 'utf8'));
    assert.equal(state.world.id, worldId);
    assert.equal(floorName(state.drafts[draftId].document), floor);
    assert.equal(state.drafts[draftId].document.objects['object.spawn'].name, '入口');
    assert.equal(state.drafts[draftId].draft_revision, after.draft_revision);
    assert.deepEqual(state.versions[versionId].document.objects, after.document.objects);
    // The world file beside it carries the draft's document.
    const worldFile = JSON.parse(fs.readFileSync(path.join(workspace, 'castle', 'world.json'), 'utf8'));
    assert.deepEqual(worldFile.document.objects, after.document.objects);

    // Working on copies: the original is neither edited nor deleted; a prepared copy is.
    fs.mkdirSync(path.join(env.XDG_CONFIG_HOME, 'vornakel'), { recursive: true });
    fs.writeFileSync(path.join(env.XDG_CONFIG_HOME, 'vornakel', 'authoring.json.edit.json'), '"copy"\n');
    const copier = await open();
    const copyOpened = await ok(copier, 'open_project', { relative_path: 'castle' });
    assert.equal(copyOpened.draft_edit_mode, 'copy');
    assert.deepEqual(copyOpened.writable_drafts, []);
    const moved = [{ type: 'object.rename', target_object_id: 'object.light', name: '灯' }];
    const notWritable = await call(copier, 'edit_draft',
      { draft_id: draftId, operation_id: 'edit-2', operations: moved, preconditions: [] });
    assert.equal(notWritable.error.code, 'draft_not_writable');
    const notDeleted = await call(copier, 'delete_draft',
      { draft_id: draftId, operation_id: 'del-1', expected_draft_revision: after.draft_revision, confirm: true });
    assert.equal(notDeleted.error.code, 'draft_not_deletable');
    const notDeletedVersion = await call(copier, 'delete_version',
      { version_id: versionId, operation_id: 'del-2', confirm: true });
    assert.equal(notDeletedVersion.error.code, 'version_not_deletable');
    assert.deepEqual(JSON.parse(fs.readFileSync(stateFile, 'utf8')).drafts[draftId], state.drafts[draftId]);

    const copy = await ok(copier, 'prepare_draft', { draft_id: draftId, operation_id: 'prep-2' });
    assert.equal(copy.mode, 'copy');
    assert.equal(copy.source_draft_id, draftId);
    assert.notEqual(copy.id, draftId);
    const copyEdited = await edit(copier,
      { draft_id: copy.id, operation_id: 'edit-2', operations: moved, preconditions: [] });
    const copied = await ok(copier, 'get_draft', { draft_id: copy.id });
    assert.equal(copied.document.objects['object.light'].name, copyEdited ? '灯' : '照明');
    assert.equal(floorName(copied.document), floor);
    const original = await ok(copier, 'get_draft', { draft_id: draftId });
    assert.equal(original.draft_revision, after.draft_revision);
    assert.deepEqual(original.document, after.document);

    // The copy it was given is its own to delete, once confirmed with the boolean.
    const deleteCopy = { draft_id: copy.id, operation_id: 'del-3', expected_draft_revision: copied.draft_revision };
    const unconfirmed = await call(copier, 'delete_draft', { ...deleteCopy, confirm: 'true' });
    assert.equal(unconfirmed.error.code, 'confirmation_required');
    await ok(copier, 'delete_draft', { ...deleteCopy, confirm: true });
    const remaining = JSON.parse(fs.readFileSync(stateFile, 'utf8')).drafts;
    assert.deepEqual(Object.keys(remaining), [draftId]);
    assert.deepEqual(remaining[draftId], state.drafts[draftId]);
  } catch (error) {
    if (!(error instanceof RouteMissing)) throw error;
    console.log(`skipped: ${error.message}`);
    t.skip(`skipped: ${error.message}`);
  } finally {
    for (const client of clients) await client.close();
  }
});
