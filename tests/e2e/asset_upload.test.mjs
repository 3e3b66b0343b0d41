// An asset uploaded in three local requests: a GLB whose vertex data and picture were separate
// files, completed with the map that names their assets, comes out self-contained and valid to
// the reference glTF validator, and the official SDK client finds it through list_assets.
// argv[2] is the vornakel binary; the upload runs in local_authoring_tests beside it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const require = createRequire(import.meta.url);
const validator = require('gltf-validator');

const bin = process.argv[2];
const testBinary = path.resolve(path.dirname(bin), '..', 'local_authoring', 'local_authoring_tests');
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'vornakel-asset-upload-'));
process.on('exit', () => fs.rmSync(tmp, { recursive: true, force: true }));
const project = path.join(tmp, 'project');
fs.mkdirSync(path.join(tmp, 'home'));

const env = {
  PATH: process.env.PATH ?? '/usr/bin:/bin',
  HOME: path.join(tmp, 'home'),
  XDG_DATA_HOME: path.join(tmp, 'data'),
  XDG_CONFIG_HOME: path.join(tmp, 'config'),
};

test('an uploaded glTF with an external buffer is embedded, valid and listed', async () => {
  execFileSync(testBinary, ['--gtest_filter=AssetUploadProject.*'], {
    env: { ...process.env, VORNAKEL_UPLOAD_PROJECT: project },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  const model = JSON.parse(fs.readFileSync(path.join(tmp, 'model.json'), 'utf8'));
  const bytes = new Uint8Array(fs.readFileSync(path.join(project, model.path)));
  assert.equal(Buffer.from(bytes.subarray(0, 4)).toString('latin1'), 'glTF');

  const report = await validator.validateBytes(bytes, {
    uri: model.path,
    maxIssues: 0,
    externalResourceFunction: (uri) => Promise.reject(new Error(`external resource requested: ${uri}`)),
  });
  const errors = report.issues.messages.filter((m) => m.severity === 0);
  assert.deepEqual(errors, [], JSON.stringify(errors));
  assert.equal(report.info.resources.every((r) => r.storage !== 'external'), true,
    JSON.stringify(report.info.resources));
  assert.ok(report.info.resources.some((r) => r.pointer === '/buffers/0' && r.storage === 'data-uri'));

  const transport = new StdioClientTransport({
    command: bin, args: ['--mcp', '--project', project], env, stderr: 'pipe',
  });
  const client = new Client({ name: 'vornakel-e2e', version: '1.0.0' });
  await client.connect(transport);
  try {
    const listed = await client.callTool({ name: 'list_assets', arguments: {} });
    assert.equal(listed.isError ?? false, false, JSON.stringify(listed.structuredContent));
    const assets = listed.structuredContent.result;
    const chair = assets.find((a) => a.id === model.id);
    assert.ok(chair, JSON.stringify(assets));
    assert.equal(chair.status, 'ready');
    assert.equal(chair.kind, 'model');
    assert.equal(chair.metadata.mime_type, 'model/gltf-binary');
    assert.equal(chair.path, undefined);
    assert.deepEqual(assets.map((a) => a.kind).sort(), ['gltf_dependency', 'model', 'texture']);

    const policy = await client.callTool({ name: 'get_asset_policy', arguments: {} });
    assert.equal(policy.structuredContent.result.max_file_bytes, 100663296);
    assert.equal(policy.structuredContent.result.local, true);
  } finally {
    await client.close();
  }
});
