// A stored draft whose document breaks the document rules (here: objects whose parents form a
// cycle) never keeps its project from opening. The project opens with the draft listed with its
// problem, the draft answers that problem by name until a sound document is saved over it or it is
// deleted, the other drafts and the versions work meanwhile, and the open leaves the stored draft
// as it was. The same holds when the damaged draft is the active one.
// argv[2] is the vornakel binary.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { call, connect, ok, temporaryWorkspace } from './mcp_client.mjs';

const bin = process.argv[2];
const folders = temporaryWorkspace('vornakel-mcp-damaged-');
const problem = { code: 'invalid_document', message: '階層が循環しています' };
const brokenId = 'draft_0123456789abcdef0123456789abcdef';
const brokenVersionId = 'version_0123456789abcdef0123456789abcdef';

function withCycle(document) {
  const broken = structuredClone(document);
  broken.objects['object.floor'].parent_id = 'object.spawn';
  broken.objects['object.spawn'].parent_id = 'object.floor';
  return broken;
}

// A project with a sound draft, a version of it, a second sound draft, and then (written into the
// state file as a hand edit or an older program would have left it) a draft and a version whose
// documents hold a parent cycle; `active` makes the damaged draft the active one, world.json
// holding its document as every commit writes it.
async function damagedProject(client, name, { active }) {
  const created = await ok(client, 'create_project', { relative_path: name, name });
  const soundId = created.writable_drafts[0];
  const sound = await ok(client, 'get_draft', { draft_id: soundId });
  const version = await ok(client, 'save_version',
    { draft_id: soundId, draft_revision: sound.draft_revision, name: '版' });
  const other = await ok(client, 'create_draft', { name: '別', operation_id: `other-${name}` });
  const root = path.join(folders.workspace, name);
  const stateFile = path.join(root, '.vornakel', 'project.json');
  const state = JSON.parse(fs.readFileSync(stateFile, 'utf8'));
  const broken = withCycle(sound.document);
  state.drafts[brokenId] = { ...state.drafts[soundId], id: brokenId, name: '壊れた下書き', document: broken };
  state.versions[brokenVersionId] = { ...state.versions[version.id], id: brokenVersionId, name: '壊れた版', document: broken };
  state.active_draft_id = active ? brokenId : soundId;
  fs.writeFileSync(stateFile, JSON.stringify(state, null, 2));
  const worldFile = path.join(root, 'world.json');
  const world = JSON.parse(fs.readFileSync(worldFile, 'utf8'));
  world.document = active ? broken : sound.document;
  fs.writeFileSync(worldFile, JSON.stringify(world, null, 2));
  return { root, stateFile, soundId, otherId: other.id, versionId: version.id, stored: state.drafts[brokenId], sound };
}

const named = (error) => {
  assert.equal(error.code, 'invalid_document');
  assert.ok(error.message.includes(brokenId), error.message);
  assert.ok(error.message.includes(problem.message), error.message);
};

for (const active of [false, true]) {
  test(`a damaged ${active ? 'active ' : ''}draft does not keep the project from opening`, async () => {
    const name = active ? 'active' : 'other';
    const setup = await connect(bin, folders);
    let project;
    try {
      project = await damagedProject(setup, name, { active });
    } finally {
      await setup.close();
    }

    const client = await connect(bin, folders);
    try {
      const opened = await ok(client, 'open_project', { relative_path: name });
      const listed = Object.fromEntries(opened.project.drafts.map((d) => [d.id, d]));
      assert.deepEqual(listed[brokenId].document_problem, problem);
      for (const id of [project.soundId, project.otherId]) assert.equal(listed[id].document_problem, undefined);
      // The open committed, but the damaged draft is stored as it was.
      const stored = JSON.parse(fs.readFileSync(project.stateFile, 'utf8'));
      assert.deepEqual(stored.drafts[brokenId], project.stored);
      assert.equal(stored.active_draft_id, active ? brokenId : project.soundId);

      const world = await ok(client, 'get_world', {});
      const drafts = Object.fromEntries(world.drafts.map((d) => [d.id, d]));
      assert.deepEqual(drafts[brokenId].document_problem, problem);
      assert.deepEqual(Object.keys(drafts[project.soundId]).sort(), ['created_at', 'draft_revision', 'id', 'name']);

      // Reading or changing it answers its problem by name.
      const rename = [{ type: 'object.rename', target_object_id: 'object.light', name: '灯' }];
      const refused = [
        await call(client, 'get_draft', { draft_id: brokenId }),
        await call(client, 'edit_draft', { draft_id: brokenId, operation_id: 'e-1', operations: rename, preconditions: [] }),
        await call(client, 'create_working_draft', { source_draft_id: brokenId, name: '写し', operation_id: 'c-1' }),
        await call(client, 'save_version',
          { draft_id: brokenId, draft_revision: drafts[brokenId].draft_revision, name: '版2' }),
      ];
      for (const answer of refused) {
        assert.equal(answer.ok, false);
        named(answer.error);
      }

      // The other drafts and the versions work.
      await ok(client, 'edit_draft',
        { draft_id: project.otherId, operation_id: 'e-2', operations: rename, preconditions: [] });
      assert.equal((await ok(client, 'get_draft', { draft_id: project.otherId })).document.objects['object.light'].name, '灯');
      assert.equal((await ok(client, 'get_draft', { draft_id: project.soundId })).draft_revision,
        project.sound.draft_revision);
      assert.equal((await ok(client, 'get_version', { version_id: project.versionId })).name, '版');
      assert.equal((await ok(client, 'get_version', { version_id: brokenVersionId })).name, '壊れた版');
      const fromBrokenVersion = await call(client, 'create_draft',
        { name: '版から', operation_id: 'v-1', base_version_id: brokenVersionId });
      assert.deepEqual(fromBrokenVersion.error, problem);
      await ok(client, 'create_draft', { name: '版から', operation_id: 'v-2', base_version_id: project.versionId });

      if (active) {
        // Saving a sound document over it mends it.
        await ok(client, 'save_draft', {
          draft_id: brokenId, operation_id: 's-1', mode: 'update',
          expected_draft_revision: drafts[brokenId].draft_revision, document: project.sound.document,
        });
        const mended = await ok(client, 'get_draft', { draft_id: brokenId });
        assert.deepEqual(mended.document, project.sound.document);
        await ok(client, 'edit_draft', { draft_id: brokenId, operation_id: 'e-3', operations: rename, preconditions: [] });
      } else {
        // Deleting it mends the project.
        await ok(client, 'delete_draft', {
          draft_id: brokenId, operation_id: 'd-1', expected_draft_revision: drafts[brokenId].draft_revision, confirm: true,
        });
        assert.deepEqual(await call(client, 'get_draft', { draft_id: brokenId }).then((a) => a.error.code), 'not_found');
      }
      const after = await ok(client, 'get_world', {});
      assert.ok(after.drafts.every((d) => d.document_problem === undefined));
      const reopened = await ok(client, 'open_project', { relative_path: name });
      assert.ok(reopened.project.drafts.every((d) => d.document_problem === undefined));
    } finally {
      await client.close();
    }
  });
}
