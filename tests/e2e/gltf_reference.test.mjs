// The model check against the reference glTF validator on Debian's third-party test models
// and on the synthesised VRM avatar and VRMA motion of the asset_validation tests.
// argv[2] is the vornakel binary; the verdicts come from the model_verdicts tool of the same build.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const validator = require('gltf-validator');

const models = '/usr/share/assimp/models/glTF2';
const verdictTool = path.resolve(path.dirname(process.argv[2]), '..', 'tools', 'model_verdicts');

const referenceFiles = [
  'BoxTextured-glTF-Binary/BoxTextured.glb',
  'BoxTextured-glTF-Embedded/BoxTextured.gltf',
  'BoxTextured-glTF/BoxTextured.gltf',
  '2CylinderEngine-glTF-Binary/2CylinderEngine.glb',
  'glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf',
  'simple_skin/simple_skin.gltf',
  'RecursiveNodes/RecursiveNodes.gltf',
  'IndexOutOfRange/IndexOutOfRange.gltf',
  'IndexOutOfRange/AllIndicesOutOfRange.gltf',
  'BoxWithInfinites-glTF-Binary/BoxWithInfinites.glb',
  'MissingBin/BoxTextured.gltf',
  ...['badArray', 'badExtension', 'badNumber', 'badObject', 'badString', 'badUint'].map((n) => `wrongTypes/${n}.gltf`),
  ...Array.from({ length: 16 }, (_, i) =>
    `glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_${String(i).padStart(2, '0')}.gltf`),
];

// Files on which the two verdicts differ on purpose, and why.
const intendedDifferences = {
  'draco/2CylinderEngine.gltf': 'lists a required extension (Draco compression); no extension is supported as required',
  'BoxBadNormals-glTF-Binary/BoxBadNormals.glb': 'normal lengths and min/max agreeing with the data are not among our rules',
  'ClearCoat-glTF/ClearCoatTest.gltf': 'tangents for normal maps are not among our rules',
};
referenceFiles.push(...Object.keys(intendedDifferences));

const isExternal = (uri) => typeof uri === 'string' && !uri.startsWith('data:');

// The same model with every external file inlined as a Base64 data URI; null when a file is
// missing (the model is then compared as it is).
function embedded(file) {
  const doc = JSON.parse(fs.readFileSync(file, 'utf8'));
  let changed = false;
  for (const [list, mime] of [['buffers', () => 'application/octet-stream'], ['images', (e) => e.mimeType ?? 'image/png']]) {
    for (const entry of doc[list] ?? []) {
      if (!isExternal(entry.uri)) continue;
      const target = path.resolve(path.dirname(file), decodeURIComponent(entry.uri));
      if (!fs.existsSync(target)) return null;
      entry.uri = `data:${mime(entry)};base64,${fs.readFileSync(target).toString('base64')}`;
      changed = true;
    }
  }
  return changed ? JSON.stringify(doc) : null;
}

async function referenceErrors(file) {
  const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
    uri: file,
    maxIssues: 0,
    externalResourceFunction: (uri) =>
      fs.promises.readFile(path.resolve(path.dirname(file), decodeURIComponent(uri))).then((d) => new Uint8Array(d)),
  });
  return report.issues.messages.filter((m) => m.severity === 0).map((m) => `${m.code} ${m.pointer ?? ''}`);
}

test('model check agrees with the reference glTF validator', async () => {
  assert.ok(fs.existsSync(models), 'assimp-testmodels is not installed (scripts/setup)');
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vornakel-gltf-'));
  try {
    const compared = [];   // files judged by both
    const relOf = new Map();
    const external = [];   // [original naming files outside itself, its inlined copy]
    for (const rel of referenceFiles) {
      const file = path.join(models, rel);
      const inlined = file.endsWith('.gltf') ? embedded(file) : null;
      if (inlined === null) {
        compared.push(file);
        relOf.set(file, rel);
        continue;
      }
      const copy = path.join(work, rel.replaceAll('/', '__'));
      fs.writeFileSync(copy, inlined);
      compared.push(copy);
      relOf.set(copy, rel);
      external.push([file, copy]);
    }
    fs.writeFileSync(path.join(work, 'files.txt'), [...compared, ...external.map(([original]) => original)].join('\n'));
    execFileSync(verdictTool, [work], { stdio: ['ignore', 'ignore', 'inherit'] });
    const verdicts = JSON.parse(fs.readFileSync(path.join(work, 'verdicts.json'), 'utf8'));
    compared.push(path.join(work, 'vrm_avatar.glb'), path.join(work, 'vrma_motion.glb'));

    const disagreements = [];
    for (const file of compared) {
      const errors = await referenceErrors(file);
      const ours = verdicts[file];
      assert.ok(ours !== undefined, `no verdict for ${file}`);
      const name = relOf.get(file) ?? path.basename(file);
      const agree = (errors.length === 0) === (ours === 'ok');
      if (name in intendedDifferences) {
        // Still a difference: when both agree the table is out of date.
        if (agree) disagreements.push(`${name}: listed as a difference, but both say ${ours}`);
      } else if (!agree)
        disagreements.push(`${name}: reference ${errors.length ? errors.slice(0, 3).join(', ') : 'valid'}; ours ${ours}`);
    }
    assert.deepEqual(disagreements, []);
    assert.equal(verdicts[path.join(work, 'vrm_avatar.glb')], 'ok');
    assert.equal(verdicts[path.join(work, 'vrma_motion.glb')], 'ok');
    // The one difference on purpose: a model that names files outside itself cannot be kept in
    // a project, whatever the reference validator says once it has fetched them.
    for (const [original, copy] of external) {
      assert.notEqual(verdicts[original], 'ok', original);
      if (verdicts[copy] === 'ok') assert.equal(verdicts[original], 'data URIが不正です。', original);
    }
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
});
