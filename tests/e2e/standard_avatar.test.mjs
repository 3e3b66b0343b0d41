// The standard avatar and its motions as the build makes them: the same bytes on every run,
// accepted by the program's own upload checks as an avatar and as motions, clean for the
// reference glTF validator, and loaded by three-vrm into a VRM 1.0 humanoid and clips for it.
// argv[2] is the vornakel binary; the generator and the verdict tool come from the same build.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';
import { VRMLoaderPlugin } from '@pixiv/three-vrm';
import { VRMAnimationLoaderPlugin, createVRMAnimationClip } from '@pixiv/three-vrm-animation';

const require = createRequire(import.meta.url);
const validator = require('gltf-validator');

const tools = path.resolve(path.dirname(process.argv[2]), '..', 'tools');
const deed = path.resolve(import.meta.dirname, '..', '..', 'tools', 'frontend_media', 'cc0.txt');

// Name, length in seconds, whether it loops.
const motions = [
  ['idle', 2.5, true], ['walk', 1.333, true], ['run', 0.933, true], ['jump', 1.333, false],
  ['land', 1.267, false], ['fall', 2.5, true], ['crouch_idle', 2.933, true], ['crouch_walk', 2.0, true],
];
const files = ['standard.vrm', ...motions.map(([name]) => `${name}.vrma`)];

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vornakel-avatar-'));
process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));
const make = (folder) => execFileSync(path.join(tools, 'make_avatar_media'), [folder, deed], { stdio: 'inherit' });
const first = path.join(work, 'first');
make(first);
const bytes = (name) => fs.readFileSync(path.join(first, name));

const glbJson = (data) => JSON.parse(data.subarray(20, 20 + data.readUInt32LE(12)).toString('utf8'));

test('two runs of the generator write the same bytes', () => {
  const second = path.join(work, 'second');
  make(second);
  assert.deepEqual(fs.readdirSync(second).sort(), [...files, 'LICENSE-standard-avatar.txt'].sort());
  for (const name of fs.readdirSync(second))
    assert.ok(bytes(name).equals(fs.readFileSync(path.join(second, name))), `${name} differs between runs`);
});

test('the upload checks take the avatar as an avatar and each clip as a motion', () => {
  const lines = files.map((name) => `${path.join(first, name)}\t${name.endsWith('.vrm') ? 'avatar_model' : 'avatar_motion'}`);
  fs.writeFileSync(path.join(work, 'files.txt'), lines.join('\n'));
  execFileSync(path.join(tools, 'model_verdicts'), [work], { stdio: ['ignore', 'ignore', 'inherit'] });
  const verdicts = JSON.parse(fs.readFileSync(path.join(work, 'verdicts.json'), 'utf8'));
  for (const name of files) assert.equal(verdicts[path.join(first, name)], 'ok', name);
});

test('the reference glTF validator finds neither errors nor warnings', async () => {
  for (const name of files) {
    const report = await validator.validateBytes(new Uint8Array(bytes(name)), { maxIssues: 0 });
    const found = report.issues.messages.filter((m) => m.severity <= 1).map((m) => `${m.code} ${m.pointer ?? ''}`);
    assert.deepEqual(found, [], name);
  }
});

test('three-vrm loads a VRM 1.0 humanoid and a clip of each motion for it', async () => {
  const loader = new GLTFLoader();
  loader.register((parser) => new VRMLoaderPlugin(parser));
  loader.register((parser) => new VRMAnimationLoaderPlugin(parser));
  const parse = (name) => {
    const data = bytes(name);
    return loader.parseAsync(data.buffer.slice(data.byteOffset, data.byteOffset + data.byteLength), '');
  };
  const vrm = (await parse('standard.vrm')).userData.vrm;
  assert.ok(vrm, 'no VRM in the avatar');
  assert.equal(vrm.meta.metaVersion, '1');
  assert.equal(vrm.meta.otherLicenseUrl, 'https://creativecommons.org/publicdomain/zero/1.0/');
  const bones = Object.keys(vrm.humanoid.humanBones);
  assert.equal(bones.length, 52);
  for (const missing of ['leftEye', 'rightEye', 'jaw']) assert.ok(!bones.includes(missing));

  for (const [name, seconds, loops] of motions) {
    const file = `${name}.vrma`;
    const animation = glbJson(bytes(file)).animations;
    assert.equal(animation.length, 1, file);
    assert.equal(animation[0].name, name);
    assert.equal(animation[0].extras.license, 'CC0-1.0');
    assert.equal(typeof animation[0].extras.source_animation, 'string');

    const [clipSource] = (await parse(file)).userData.vrmAnimations;
    const clip = createVRMAnimationClip(clipSource, vrm);
    assert.ok(Math.abs(clip.duration - seconds) < 1e-4, `${name} lasts ${clip.duration}`);
    assert.equal(clip.tracks.length, 53, name);  // every bone's rotation and the hips' position
    if (!loops) continue;
    for (const track of clip.tracks) {
      const size = track.getValueSize();
      const { values } = track;
      for (let i = 0; i < size; ++i)
        assert.ok(Math.abs(values[i] - values[values.length - size + i]) < 1e-6, `${name} ${track.name} does not loop`);
    }
  }
});
