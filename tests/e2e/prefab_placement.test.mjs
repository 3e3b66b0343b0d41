// The page's plan for placing a prefab: what is renamed in the copy and what is left as it was.
// The window test places a prefab for real; these are the cases a placement there does not reach.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { prefabPlacement, rewriteLuaLiterals } from '../../frontend/src/libraries/prefab_placement.js';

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
