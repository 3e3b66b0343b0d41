// The page's plans for placing a prefab and a library scene: what is renamed in the copy, what
// goes into the scene on show and what is left as it was.
// The window test places a prefab for real; these are the cases a placement there does not reach.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { prefabPlacement, rewriteLuaLiterals } from '../../frontend/src/libraries/prefab_placement.js';
import { distinctSceneName, libraryScenePlacement, sceneTitles } from '../../frontend/src/libraries/scene_placement.js';

const renames = new Map([['object.door', 'object.n1'], ['custom.open', 'custom.t.open']]);
const luaCases = [
  ['local d = "object.door"', 'local d = "object.n1"'],
  ["emit('custom.open')", "emit('custom.t.open')"],
  ['local s = [==[object.door]==]', 'local s = [==[object.n1]==]'],
  // Comments and literals that merely contain an id stay as written.
  ['-- "object.door"\nx = 1', '-- "object.door"\nx = 1'],
  ['--[[ "object.door" ]] y = "object.door2"', '--[[ "object.door" ]] y = "object.door2"'],
  ['z = "a\\"object.door"', 'z = "a\\"object.door"'],
  // An unterminated literal ends the scan without a change.
  ['w = "object.door', 'w = "object.door'],
];

test('Lua literals naming a renamed id or event follow it, comments do not', () => {
  for (const [source, expected] of luaCases)
    assert.equal(rewriteLuaLiterals(source, (literal) => renames.get(literal)), expected, source);
});

test('a placement renames ids, custom events and session keys, and keeps prose and shared keys', () => {
  let n = 0;
  const prefab = { document: {
    root_object_id: 'object.root',
    objects: {
      'object.root': { id: 'object.root', name: '部品', kind: 'group', parent_id: null },
      'object.door': { id: 'object.door', name: 'object.door', kind: 'mesh', parent_id: 'object.root' },
    },
    automations: { 'automation.a': { id: 'automation.a', title: 'object.door を開ける', trigger: { type: 'interaction.used', object_id: 'object.door' },
      actions: [{ type: 'state.increment', key: 'opened', value: 1 }, { type: 'state.set', key: 'room.light', value: true },
        { type: 'state.set', scope: 'scene', key: 'lit', value: true }, { type: 'event.emit', event: { type: 'custom.open' } }] } },
    model_lod_sets: { near: [{ asset_id: 'far' }], kept: [{ asset_id: 'other' }] },
  } };
  const target = { root_object_id: 'object.world', model_lod_sets: { kept: [] } };
  const { operations, objects } = prefabPlacement(prefab, { target, sceneId: null, newId: () => `n${++n}` });
  const created = operations.filter((o) => o.type === 'object.create').map((o) => o.object);
  assert.deepEqual(created, [{ id: objects[0], name: 'object.door', kind: 'mesh', parent_id: 'object.world' }]);
  const automation = operations.find((o) => o.collection === 'automations').entity;
  assert.notEqual(automation.id, 'automation.a');
  assert.equal(automation.title, 'object.door を開ける');
  assert.equal(automation.trigger.object_id, objects[0]);
  assert.deepEqual(automation.actions.map((a) => a.key ?? a.event.type), ['opened_n1', 'room.light', 'lit', 'custom.n1.open']);
  // The draft's own LOD set for an asset stays; only the missing one is added.
  assert.deepEqual(operations.filter((o) => o.type === 'document.set_model_lod').map((o) => o.base_asset_id), ['near']);
});

// A prefab whose objects live in a scene preset it carries.
const withScene = () => ({ document: {
  root_object_id: 'object.root',
  objects: {
    'object.root': { id: 'object.root', name: '部品', kind: 'group', parent_id: null },
    'object.door': { id: 'object.door', name: '扉', kind: 'mesh', parent_id: 'object.root', scene_id: 'scene.p',
      components: { material: { preset: 'pbr' }, collision: { enabled: true } } },
  },
  scene_presets: { 'scene.p': { id: 'scene.p', title: '部屋', order: 0,
    object_overrides: { 'object.door': { components: { material: { preset: 'toon' } }, name: '赤い扉' } } } },
  automations: { 'automation.a': { id: 'automation.a', scene_id: 'scene.p', trigger: { type: 'interaction.used', object_id: 'object.door' } } },
} });

test('placed into the scene on show, a prefab brings no scene and its objects keep what their scene changed of them', () => {
  let n = 0;
  const target = { root_object_id: 'object.world', scene_presets: { 'scene.shown': { order: 2 } } };
  const { operations, objects, scenes } = prefabPlacement(withScene(), { target, sceneId: 'scene.shown', newId: () => `n${++n}` });
  assert.deepEqual(scenes, []);
  assert.equal(operations.some((o) => o.collection === 'scene_presets'), false);
  const door = operations.find((o) => o.type === 'object.create').object;
  assert.equal(door.id, objects[0]);
  assert.equal(door.scene_id, 'scene.shown');
  assert.equal(door.name, '赤い扉');
  assert.deepEqual(door.components, { material: { preset: 'toon' }, collision: { enabled: true } });
  assert.equal(operations.find((o) => o.collection === 'automations').entity.scene_id, 'scene.shown');
});

test('into a draft without scenes, a prefab brings its scene after the others', () => {
  let n = 0;
  const { operations, scenes } = prefabPlacement(withScene(), { target: { root_object_id: 'object.world' }, sceneId: null, newId: () => `n${++n}` });
  assert.equal(scenes.length, 1);
  const scene = operations.find((o) => o.collection === 'scene_presets').entity;
  assert.equal(scene.id, scenes[0]);
  assert.equal(scene.order, 1);
  assert.equal(operations.find((o) => o.type === 'object.create').object.scene_id, scenes[0]);
});

// A plan as the native side answers a library scene's placement: a new scene with its object,
// gimmick and script.
const plan = () => ({ scene_id: 'scene_copy_s', operations: [
  { type: 'object.create', object: { id: 'scene_copy_o', name: '箱', scene_id: 'scene_copy_s', components: { geometry: { primitive: 'box' } } } },
  { type: 'collection.upsert', collection: 'scene_presets', entity: { id: 'scene_copy_s', title: 'Hall', order: 3,
    object_overrides: { scene_copy_o: { components: { geometry: { primitive: 'sphere' } } } } } },
  { type: 'collection.upsert', collection: 'automations', entity: { id: 'scene_copy_a', scene_id: 'scene_copy_s',
    condition: { type: 'event.match', path: '_scene_id', op: 'eq', value: 'scene_copy_s' }, trigger: { type: 'custom.scene_copy_s.go' } } },
  { type: 'collection.upsert', collection: 'lua_scripts', entity: { id: 'scene_copy_l', source: 'go("scene_copy_s") -- scene_copy_s' } },
] });

test('a library scene placed into the scene on show leaves its own scene out and names the shown one instead', () => {
  const operations = libraryScenePlacement(plan(), { sceneId: 'scene.start' });
  assert.deepEqual(operations.map((o) => o.collection ?? o.type), ['object.create', 'automations', 'lua_scripts']);
  assert.deepEqual(operations[0].object, { id: 'scene_copy_o', name: '箱', scene_id: 'scene.start', components: { geometry: { primitive: 'sphere' } } });
  assert.equal(operations[1].entity.scene_id, 'scene.start');
  assert.equal(operations[1].entity.condition.value, 'scene.start');
  // An event type that merely begins with the scene's id is a name of its own.
  assert.equal(operations[1].entity.trigger.type, 'custom.scene_copy_s.go');
  assert.equal(operations[2].entity.source, 'go("scene.start") -- scene_copy_s');
});

test('a library scene placed as a new scene takes the name given', () => {
  const operations = libraryScenePlacement(plan(), { title: 'Hall (2)' });
  assert.equal(operations.length, 4);
  assert.equal(operations[1].entity.title, 'Hall (2)');
  assert.equal(operations[0].object.scene_id, 'scene_copy_s');
  assert.deepEqual(libraryScenePlacement(plan(), {}), plan().operations);
});

test('a new scene is offered a name no scene of the draft has', () => {
  const taken = sceneTitles({ scene_presets: { a: { title: 'Hall' }, b: { title: 'Hall (2)' }, c: {} } });
  assert.deepEqual([...taken].sort(), ['Hall', 'Hall (2)', 'c']);
  for (const [name, offered] of [['Hall', 'Hall (3)'], ['Cellar', 'Cellar'], ['c', 'c (2)']])
    assert.equal(distinctSceneName(name, taken), offered, name);
});
