// A gimmick tried through the official SDK client over stdio: a manual gimmick saved into the
// draft is run by preview_automation, which reports what it changed without touching the draft;
// one the draft doesn't hold is named in the call's error.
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
    assert.equal(move.result.ok, true, JSON.stringify(move.result.error));
    const moved = move.result.changes.find((c) => c.collection === 'objects' && c.id === objectId);
    assert.ok(moved, JSON.stringify(move.result.changes));
    assert.deepEqual(moved.after.transform.position, [1.5, 0, -2]);

    // A gimmick the draft doesn't hold fails the call, naming it.
    const unknown = await preview('gimmick.gone');
    assert.deepEqual(unknown.error, { code: 'not_found', message: '仕掛けが見つかりません: gimmick.gone' });

    // The draft itself is untouched by any run.
    const after = await ok(client, 'get_draft', { draft_id: draftId });
    assert.equal(after.draft_revision, saved.draft_revision);
    assert.deepEqual(after.document, saved.document);
  } finally {
    await client.close();
  }
});

// The first JSON block after a heading of the guide, parsed.
const guideExample = (guide, heading) => {
  const at = guide.indexOf(heading);
  assert.ok(at >= 0, `the guide has "${heading}"`);
  const start = guide.indexOf('```json\n', at) + '```json\n'.length;
  return JSON.parse(guide.slice(start, guide.indexOf('\n```', start)));
};

test('the guide\'s door and its manual event run as written; other events are refused', async () => {
  const client = await connect();
  try {
    const created = await ok(client, 'create_project', { relative_path: 'guide-door', name: '扉' });
    const draftId = created.writable_drafts[0];
    const read = await client.readResource({ uri: 'vornakel-local://guide' });
    const guide = read.contents[0].text;
    const batch = guideExample(guide, '### 例: 扉を開ける・閉める');
    const event = guideExample(guide, '### preview_automation で試す');
    const edited = await ok(client, 'edit_draft', { ...batch, draft_id: draftId });
    const revision = edited.draft_revision ?? (await ok(client, 'get_draft', { draft_id: draftId })).draft_revision;

    const preview = await ok(client, 'preview_automation', { draft_id: draftId, draft_revision: revision, event });
    assert.equal(preview.ok, true, JSON.stringify(preview.error));
    const door = preview.changes.find((c) => c.collection === 'objects' && c.id === 'object.door');
    assert.ok(door, JSON.stringify(preview.changes));
    assert.deepEqual(door.before.transform.position, [0, 1, -6]);
    assert.deepEqual(door.after.transform.position, [0.5, 1, -6.5]);

    const message = 'eventをオブジェクトで指定してください。';
    for (const given of [undefined, 'x', [], 5, null, true]) {
      const args = { draft_id: draftId, draft_revision: revision };
      if (given !== undefined) args.event = given;
      const refused = await call(client, 'preview_automation', args);
      assert.equal(refused.ok, false, JSON.stringify(given));
      assert.deepEqual(refused.error, { code: 'invalid_request', message }, JSON.stringify(given));
    }
  } finally {
    await client.close();
  }
});
