// The exported protocol schema documents checked by an independent draft 2020-12 validator.
// argv[2] is the vornakel binary; the documents stand in the build tree's schema/ folder
// (written at build time by tools/export_schemas), and tools/sample_documents prints documents
// that the program builds itself.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const Ajv2020 = require('ajv/dist/2020').default;

const buildDir = path.resolve(path.dirname(process.argv[2]), '..');
const schemaDir = path.join(buildDir, 'schema');

const names = [
  'asset-list-response', 'asset-resource', 'asset-upload-response', 'auth-config-response', 'auth-response',
  'changes-response', 'character-list-response', 'character-template-resource', 'client-frame', 'draft-ack',
  'draft-command', 'draft-list-response', 'draft-resource', 'editor-state-response', 'entry-requirements',
  'error-response', 'identity-resource', 'job-resource', 'join-response', 'messages-response', 'ok-response',
  'prefab-list-response', 'prefab-resource', 'rendering-components', 'server-frame', 'session-ack',
  'session-command', 'session-list-response', 'session-projection', 'session-summary', 'upload-intent-response',
  'version-resource', 'world-access-claim-response', 'world-create-response', 'world-document',
  'world-list-response', 'world-member-resource', 'world-resource', 'world-sharing-state',
];

// The "format" words of the number forms.
const formats = {
  double: (x) => Number.isFinite(x),
  int64: (x) => Number.isInteger(x),
  uint64: (x) => Number.isInteger(x) && x >= 0,
  uint: (x) => Number.isInteger(x) && x >= 0,
  uint8: (x) => Number.isInteger(x) && x >= 0 && x <= 255,
};

// Nullable forms are type arrays ([T, "null"]); the key dependencies of PBR parameters require
// a key that the enclosing object declares, not the dependent schema itself.
function validator() {
  const ajv = new Ajv2020({ strict: true, allowUnionTypes: true, strictRequired: false });
  for (const [name, validate] of Object.entries(formats)) ajv.addFormat(name, { type: 'number', validate });
  for (const name of names) ajv.addSchema({ ...documents[name], $id: `urn:schema:${name}` });
  return ajv;
}

const documents = Object.fromEntries(
  names.map((name) => [name, JSON.parse(fs.readFileSync(path.join(schemaDir, `${name}.json`), 'utf8'))]));
const ajv = validator();

function check(name, pointer = '') {
  const validate = ajv.getSchema(`urn:schema:${name}#${pointer}`);
  assert.ok(validate, `${name}#${pointer} resolves`);
  return validate;
}

// Pointers of every schema object that carries "examples" (data positions are not walked).
function examplePointers(node, pointer = '', out = []) {
  if (Array.isArray(node)) node.forEach((item, i) => examplePointers(item, `${pointer}/${i}`, out));
  else if (node && typeof node === 'object') {
    if (Array.isArray(node.examples)) out.push(pointer);
    for (const [key, value] of Object.entries(node)) {
      if (['examples', 'default', 'const', 'enum'].includes(key)) continue;
      examplePointers(value, `${pointer}/${key.replace(/~/g, '~0').replace(/\//g, '~1')}`, out);
    }
  }
  return out;
}

function resolve(document, pointer) {
  return pointer.split('/').slice(1).reduce((node, key) => node[key.replace(/~1/g, '/').replace(/~0/g, '~')], document);
}

test('the folder holds exactly the 39 documents, each a python re-print plus a newline', () => {
  assert.deepEqual(fs.readdirSync(schemaDir).filter((f) => f.endsWith('.json')).sort(),
    names.map((n) => `${n}.json`));
  const script = [
    'import json, sys, os',
    'for name in sys.argv[2:]:',
    '    raw = open(os.path.join(sys.argv[1], name + ".json"), "rb").read()',
    '    again = json.dumps(json.loads(raw), indent=2, ensure_ascii=False, sort_keys=True) + "\\n"',
    '    if again.encode("utf-8") != raw: print(name)',
  ].join('\n');
  const differing = execFileSync('python3', ['-c', script, schemaDir, ...names], { encoding: 'utf8' });
  assert.equal(differing, '');
  const sizes = Object.fromEntries(names.map((n) => [n, fs.statSync(path.join(schemaDir, `${n}.json`)).size]));
  assert.equal(Object.values(sizes).reduce((a, b) => a + b, 0), 871103);
  assert.equal(sizes['client-frame'], 111152);
  assert.equal(sizes['session-command'], 97575);
});

test('every document compiles on its own under strict draft 2020-12, every $ref resolving', () => {
  for (const name of names) {
    const own = new Ajv2020({ strict: true, allowUnionTypes: true, strictRequired: false });
    for (const [format, validate] of Object.entries(formats)) own.addFormat(format, { type: 'number', validate });
    assert.doesNotThrow(() => own.compile(documents[name]), name);
  }
});

test('every examples entry validates against the schema that carries it', () => {
  let seen = 0;
  for (const name of names) {
    for (const pointer of examplePointers(documents[name])) {
      const validate = check(name, pointer);
      for (const example of resolve(documents[name], pointer).examples) {
        seen += 1;
        assert.ok(validate(example), `${name}#${pointer}: ${JSON.stringify(validate.errors)}`);
      }
    }
  }
  // rendering-components (8), SceneEnvironment and CollectionUpsert wherever they stand.
  assert.ok(seen >= 10);
});

test('each rendering component example matches exactly one branch', () => {
  const branches = documents['rendering-components'].anyOf.map((_, i) => check('rendering-components', `/anyOf/${i}`));
  for (const example of documents['rendering-components'].examples) {
    assert.equal(branches.filter((branch) => branch(example)).length, 1, JSON.stringify(example));
  }
});

const defs = (name) => `/$defs/${name}`;
const pose = { position: [0, 1, 2], rotation: [0, 0, 0, 1] };
const transform = { position: [0, 0, 0], rotation: [0, 0, 0, 1], scale: [1, 1, 1] };
const deltaFrame = {
  session_id: 's', data: {}, removed_fields: [], base_cursor: 'b', state_epoch: 1, projection_revision: 2,
  projection_cursor: 'p', resume_cursor: 'r', full_replacement: false,
};
const projection = {
  id: 's', participant_id: 'p', state_epoch: 0, status: 'open', objects: {}, participants: {}, characters: {},
  messages: [],
};

// [document, pointer, instance, valid]
const cases = [
  ['rendering-components', defs('HexColor'), '#a0B1c2', true],
  ['rendering-components', defs('HexColor'), '#abc', false],
  ['rendering-components', defs('HexColor'), 'a0b1c2', false],
  ['rendering-components', defs('HexColor'), '#a0b1c2d', false],
  ['rendering-components', defs('HexColor'), '#a0b1g2', false],
  ['rendering-components', '', { rain: { intensity: 0.4, size: [1, 1, 1] }, volumetric_fog: {} }, false],
  ['rendering-components', defs('Subsurface'), { materials: Array(65).fill({ index: 0, enabled: true, color: '#000000', strength: 0, thickness: 0 }) }, false],
  ['rendering-components', defs('SubsurfaceMaterial'), { index: 256, enabled: true, color: '#000000', strength: 0, thickness: 0 }, false],
  ['rendering-components', defs('Rain'), { intensity: 1, size: [8, 3, 0] }, false],
  ['rendering-components', defs('Rain'), { intensity: 1, size: [1000, 1000, 1000] }, true],
  ['rendering-components', defs('PbrParameters'), { alpha_cutoff: 0.5, alpha_mode: 'blend' }, false],
  ['rendering-components', defs('PbrParameters'), { alpha_asset_id: 'image.a', alpha_mode: 'mask' }, true],
  ['rendering-components', defs('PbrParameters'), { height_scale: 1 }, false],
  ['rendering-components', defs('PbrUvTransform'), { repeat: [0.0, 1.0] }, false],
  ['rendering-components', defs('ImageAssetId'), 'x'.repeat(201), false],
  ['world-document', '', { schema_version: '1', root_object_id: 'root', objects: {}, extra: 1 }, true],
  ['world-document', '', { schema_version: '1', root_object_id: 'root' }, false],
  ['world-document', defs('DocumentObject'), { id: 'a', kind: 'Mesh', transform }, false],
  ['world-document', defs('SceneEnvironment'), { panorama_intensity: 1 }, false],
  ['world-document', defs('SceneEnvironment'), { ambient_intensity: 0.5 }, true],
  ['world-document', defs('Scalar'), null, false],
  ['world-document', defs('Audience'), { scope: 'participants' }, false],
  ['world-document', defs('Audience'), { scope: 'everyone_except', participant_ids: [] }, true],
  ['world-document', defs('Action'), { type: 'object.set_visible', target_object_id: 'a' }, false],
  ['world-document', defs('Action'), { type: 'dice.request', extra: true }, true],
  ['world-document', defs('Action'),
    { type: 'timeline.start', steps: [{ at_ms: 0, action: { type: 'timeline.start', steps: [] } }] }, true],
  ['world-document', defs('TimelineStep'), { at_ms: 1.5, action: { type: 'effect.play' } }, false],
  ['world-document', defs('AuthoringResource'), { enter_actions: [{ type: 'presentation.hide', id: 'x' }] }, false],
  ['draft-command', '', { operation_id: 'o', type: 'edit.undo', payload: {} }, true],
  ['draft-command', '', { operation_id: 'o', type: 'edit.undo' }, false],
  ['draft-command', defs('CollectionUpsert'),
    { collection: 'scene_presets', entity: { environment: { panorama_rotation_deg: 1 } } }, false],
  ['draft-command', defs('CollectionUpsert'),
    { collection: 'handouts', entity: { environment: { panorama_rotation_deg: 1 } } }, true],
  ['draft-ack', '', { operation_id: 'o', draft_revision: 3, result: { anything: 1 } }, true],
  ['error-response', '', { code: 'conflict', message: 'x' }, false],
  ['session-command', '', { operation_id: 'o', expected_epoch: 0, type: 'participant.leave', payload: {} }, true],
  ['session-command', defs('SessionSettings'), { show_nameplates: null }, false],
  ['session-command', defs('ParticipantUpdate'), { participant_id: 'p', extra: 1 }, false],
  ['session-command', defs('TimerStart'), { duration_ms: -5 }, true],
  ['session-command', defs('CharacterCreate'), { name: 'a', character: { name: 'b' } }, true],
  ['client-frame', '', { type: 'subscribe', session_id: 's', csrf_token: null }, true],
  ['client-frame', '', { type: 'physics_ready', session_id: 's', csrf_token: null,
    readiness: { state_epoch: 0, revision: 'r', ready: true } }, false],
  ['client-frame', '', { type: 'presence', session_id: 's', csrf_token: 't', pose: {},
    receiving_spatial_from: Array(64).fill('x'.repeat(160)) }, true],
  ['client-frame', '', { type: 'presence', session_id: 's', csrf_token: 't', pose: {},
    receiving_spatial_from: Array(65).fill('x') }, false],
  ['client-frame', '', { type: 'presence', session_id: 's', csrf_token: 't', pose: {}, receiving_spatial_from: [''] }, false],
  ['client-frame', defs('PhysicsObjectState'),
    { transform: { position: [0, 0, 0], rotation: [0, 0, 0, 1] }, velocity: [0, 0, 0], angular_velocity: [0, 0, 0], sleeping: false }, false],
  ['session-projection', '', projection, true],
  ['session-projection', '', { ...projection, items: null }, false],
  ['session-projection', '', { ...projection, status: 'active' }, false],
  ['session-projection', defs('CharacterHudValue'), '?', true],
  ['session-projection', defs('CharacterHudValue'), '5', false],
  ['session-projection', defs('ProjectedItem'), { object_id: 'o', name: 'n', description: null }, false],
  ['session-projection', defs('SceneSpawnPoint'), { id: 'a', name: 'b', extra: 1 }, false],
  ['session-ack', '', { operation_id: 'o', state_epoch: 1, result: {}, projection_delta: { type: 'state_delta', ...deltaFrame } }, true],
  ['session-ack', '', { operation_id: 'o', state_epoch: 1, result: {}, projection_delta: deltaFrame }, false],
  ['server-frame', '', { type: 'state_delta', session_id: 's', data: projection }, true],
  ['server-frame', '', { type: 'state_delta', ...deltaFrame }, true],
  ['server-frame', '', { type: 'resync_required' }, true],
  ['server-frame', '', { type: 'ack', session_id: 's', operation_id: 'o', data: { operation_id: 'o', state_epoch: 1 } }, false],
  ['server-frame', '', { type: 'presence', session_id: 's', participant_id: 'p', pose: { head: pose } }, true],
  ['join-response', '', { id: 'p', display_name: 'n', role: 'pl', capabilities: ['moderator', 'moderator'] }, true],
  ['join-response', '', { id: 'p', display_name: 'n', role: 'owner' }, false],
  ['world-resource', defs('WorldSettings'), { dice_system: 'd', extra: 1 }, false],
  ['world-access-claim-response', '', { world_id: 'w', role: 'owner' }, false],
  ['job-resource', defs('JobStatus'), 'completed', false],
  ['character-template-resource', '', { id: 'c', owner: 'u', revision: 0, folder: null }, false],
  ['auth-config-response', '', { password_min_length: -1 }, false],
];

test('instances accepted and refused as the definitions say', () => {
  for (const [name, pointer, instance, valid] of cases) {
    assert.equal(check(name, pointer)(instance), valid, `${name}#${pointer} ${JSON.stringify(instance).slice(0, 120)}`);
  }
});

test('documents the program builds satisfy their schemas', () => {
  const samples = JSON.parse(execFileSync(path.join(buildDir, 'tools', 'sample_documents'), { encoding: 'utf8' }));
  assert.ok(samples['world-document'].length >= 1);
  // A game master with source editing, a game master, a player and a spectator of one session.
  assert.equal(samples['session-projection'].length, 4);
  for (const [name, list] of Object.entries(samples)) {
    const validate = check(name);
    for (const sample of list) assert.ok(validate(sample), `${name}: ${JSON.stringify(validate.errors)}`);
  }
});

test('the local preview answers views that satisfy session-projection at every step', () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vornakel-preview-views-'));
  try {
    const run = JSON.parse(execFileSync(path.join(buildDir, 'tools', 'preview_views'), [folder], { encoding: 'utf8' }));
    assert.deepEqual(run.steps, ['start', 'view', 'join', 'chat', 'gimmick', 'presence', 'physics-ready', 'leave']);
    const validate = check('session-projection');
    run['session-projection'].forEach((view, i) => {
      assert.ok(validate(view), `${run.steps[i]}: ${JSON.stringify(validate.errors)}`);
      assert.equal(typeof view.physics.revision, 'string', run.steps[i]);
    });
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
});
