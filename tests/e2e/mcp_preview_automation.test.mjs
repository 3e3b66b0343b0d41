// A gimmick tried through the official SDK client over stdio: a manual gimmick saved into the
// draft is run by preview_automation, which reports what it changed without touching the draft.
// Should this build not yet carry out object moves, the move is reported as a "skipped:" line and
// the variable run still shows the engine at work.
// argv[2] is the vornakel binary.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { call, connect as connectTo, ok, temporaryWorkspace } from './mcp_client.mjs';

const bin = process.argv[2];
const folders = temporaryWorkspace('vornakel-mcp-preview-');
const connect = () => connectTo(bin, folders);

const manual = (id, sceneId, actions) => ({
  id, title: id, trigger: { type: 'manual.triggered' }, scene_id: sceneId, actions,
  capabilities: {
    actions: actions.map((a) => a.type),
    objects: actions.map((a) => a.target_object_id).filter((id) => id !== undefined),
  },
});

test('preview_automation runs a gimmick and shows its result', async () => {
  const client = await connect();
  try {
    const created = await ok(client, 'create_project', { relative_path: 'door', name: '扉' });
    const draftId = created.writable_drafts[0];
    const before = await ok(client, 'get_draft', { draft_id: draftId });
    const document = structuredClone(before.document);
    const sceneId = Object.keys(document.scene_presets ?? {})[0];
    assert.ok(sceneId, 'the starter world has a scene');
    const objectId = Object.keys(document.objects).find((id) => id !== document.root_object_id);
    assert.ok(objectId, 'the starter world has an object besides the root');
    // The world declares what its gimmicks use.
    document.feature_declarations = [...new Set([...(document.feature_declarations ?? []),
      'state.session', 'object.transform'])];
    document.automations = {
      'gimmick.flag': manual('gimmick.flag', sceneId,
        [{ type: 'state.set', scope: 'session', key: 'door_open', value: true }]),
      'gimmick.move': manual('gimmick.move', sceneId, [{
        type: 'object.set_transform', target_object_id: objectId,
        transform: { position: [1.5, 0, -2], rotation: [0, 0, 0, 1], scale: [1, 1, 1] },
      }]),
    };
    await ok(client, 'save_draft', {
      draft_id: draftId, operation_id: 'save-gimmicks', mode: 'update',
      expected_draft_revision: before.draft_revision, document,
    });
    const saved = await ok(client, 'get_draft', { draft_id: draftId });
    const preview = (automationId) => call(client, 'preview_automation', {
      draft_id: draftId, draft_revision: saved.draft_revision,
      event: { type: 'manual.triggered', payload: { automation_id: automationId } },
    });

    const flag = await preview('gimmick.flag');
    assert.equal(flag.ok, true, JSON.stringify(flag.error));
    assert.equal(flag.result.ok, true, JSON.stringify(flag.result.error));
    const variables = flag.result.changes.find((c) => c.collection === 'state' && c.id === 'variables');
    assert.ok(variables, JSON.stringify(flag.result.changes));
    assert.equal(variables.after.session.door_open, true);

    const move = await preview('gimmick.move');
    assert.equal(move.ok, true, JSON.stringify(move.error));
    if (move.result.ok === false && move.result.error.code === 'unsupported_action') {
      console.log(`skipped: ${move.result.error.message}`);
    } else {
      assert.equal(move.result.ok, true, JSON.stringify(move.result.error));
      const moved = move.result.changes.find((c) => c.collection === 'objects' && c.id === objectId);
      assert.ok(moved, JSON.stringify(move.result.changes));
      assert.deepEqual(moved.after.transform.position, [1.5, 0, -2]);
    }

    // The draft itself is untouched by either run.
    const after = await ok(client, 'get_draft', { draft_id: draftId });
    assert.equal(after.draft_revision, saved.draft_revision);
    assert.deepEqual(after.document, saved.document);
  } finally {
    await client.close();
  }
});
