// A server killed at any moment of upload_asset leaves records, asset files or temporary files
// behind; the next server's open of the project removes every one of them, so that the folder
// then holds exactly the files its records name and no record still "uploading". Each kill is
// followed by such an open, and what it found and what it left are checked from the files.
// argv[2] is the vornakel binary.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { connect, ok, temporaryWorkspace } from './mcp_client.mjs';

const bin = process.argv[2];
const folders = temporaryWorkspace('vornakel-mcp-upload-kill-');
const project = path.join(folders.workspace, 'project');
const kills = 44;

// A GLB of `total` bytes: one valid triangle, then padding in its binary chunk.
function paddedGlb(total) {
  const doc = {
    asset: { version: '2.0' },
    bufferViews: [{ buffer: 0, byteOffset: 0, byteLength: 36 }, { buffer: 0, byteOffset: 36, byteLength: 6 }],
    accessors: [
      { bufferView: 0, componentType: 5126, type: 'VEC3', count: 3, min: [0, 0, 0], max: [1, 1, 0] },
      { bufferView: 1, componentType: 5123, type: 'SCALAR', count: 3 },
    ],
    meshes: [{ primitives: [{ attributes: { POSITION: 0 }, indices: 1 }] }],
    nodes: [{ mesh: 0 }],
    scenes: [{ nodes: [0] }],
    scene: 0,
  };
  let json = '';
  let bin = 0;
  for (let last = -1; last !== bin;) {
    last = bin;
    doc.buffers = [{ byteLength: bin }];
    json = JSON.stringify(doc);
    while (json.length % 4 !== 0) json += ' ';
    bin = (total - 12 - 8 - json.length - 8) & ~3;
  }
  const out = Buffer.alloc(12 + 8 + json.length + 8 + bin, 0x5a);
  out.write('glTF', 0, 'latin1');
  out.writeUInt32LE(2, 4);
  out.writeUInt32LE(out.length, 8);
  out.writeUInt32LE(json.length, 12);
  out.write('JSON', 16, 'latin1');
  out.write(json, 20, 'latin1');
  const chunk = 20 + json.length;
  out.writeUInt32LE(bin, chunk);
  out.write('BIN\0', chunk + 4, 'latin1');
  Buffer.from(new Float32Array([0, 0, 0, 1, 0, 0, 0, 1, 0]).buffer).copy(out, chunk + 8);
  Buffer.from(new Uint16Array([0, 1, 2]).buffer).copy(out, chunk + 8 + 36);
  return out;
}

// A server on the project, over raw stdio, past the handshake: its open has run.
async function readyServer() {
  const child = spawn(bin, ['--mcp', '--project', project], { env: folders.env, stdio: ['pipe', 'pipe', 'ignore'] });
  const lines = readline.createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const send = (message) => child.stdin.write(`${JSON.stringify({ jsonrpc: '2.0', ...message })}\n`);
  send({ id: 1, method: 'initialize', params: { protocolVersion: '2025-06-18' } });
  assert.equal(JSON.parse((await lines.next()).value).id, 1);
  send({ method: 'notifications/initialized' });
  let next = 2;
  const call = async (name, args) => {
    const id = next++;
    send({ id, method: 'tools/call', params: { name, arguments: args } });
    const reply = JSON.parse((await lines.next()).value);
    assert.equal(reply.id, id);
    return reply.result.structuredContent;
  };
  const upload = () => send({
    id: next++, method: 'tools/call',
    params: { name: 'upload_asset', arguments: { relative_path: 'incoming/big.glb', name: 'big.glb', kind: 'model', mime_type: 'model/gltf-binary' } },
  });
  const stop = async () => {
    child.kill('SIGKILL');
    if (child.exitCode === null && child.signalCode === null) await once(child, 'exit');
  };
  return { lines, call, upload, stop };
}

// What the project's files hold: records still uploading, files no record names, temporary files.
function leftovers() {
  const state = JSON.parse(fs.readFileSync(path.join(project, '.vornakel', 'project.json'), 'utf8'));
  const records = Object.values(state.assets ?? {});
  const named = new Set(records.map((r) => path.basename(r.path)));
  const files = fs.readdirSync(path.join(project, 'assets'));
  const temporary = (n) => /^\.tmp.{6}$/.test(n);
  const store = fs.readdirSync(path.join(project, '.vornakel'));
  return {
    uploading: records.filter((r) => r.status === 'uploading').length,
    unnamed: files.filter((n) => !temporary(n) && !named.has(n)).length,
    temporary: files.filter(temporary).length + store.filter(temporary).length
      + fs.readdirSync(project).filter(temporary).length,
    marks: store.includes('uploads') ? fs.readdirSync(path.join(project, '.vornakel', 'uploads')).length : 0,
    journal: store.includes('transaction.json'),
    ready: records.filter((r) => r.status === 'ready').length,
    missing: records.filter((r) => r.status === 'ready' && !files.includes(path.basename(r.path))).length,
  };
}

function assertClean(when) {
  const left = leftovers();
  assert.deepEqual({ ...left, ready: 0 }, { uploading: 0, unnamed: 0, temporary: 0, marks: 0, journal: false, ready: 0, missing: 0 },
    `${when}: ${JSON.stringify(left)}`);
  return left.ready;
}

test('upload_asset killed at any moment leaves nothing past the next open', async () => {
  const client = await connect(bin, folders);
  try {
    await ok(client, 'create_project', { relative_path: 'project', name: 'p' });
  } finally {
    await client.close();
  }
  fs.mkdirSync(path.join(project, 'incoming'));
  fs.writeFileSync(path.join(project, 'incoming', 'big.glb'), paddedGlb(24_000_000));

  // Microseconds of one whole upload, from the request to its reply.
  const timedUpload = async () => {
    const server = await readyServer();
    const start = process.hrtime.bigint();
    server.upload();
    const reply = JSON.parse((await server.lines.next()).value);
    const micros = Number((process.hrtime.bigint() - start) / 1000n);
    assert.equal(reply.result.structuredContent.ok, true, JSON.stringify(reply));
    await server.stop();
    return micros;
  };

  // A sweep spreads its kills over one upload as timed before it. A machine that grows busier or
  // idler meanwhile may put every kill of a sweep before the record is written or after it is
  // ready: then the upload is timed again and swept again, a few times at most.
  const seen = { uploading: 0, unnamed: 0, temporary: 0, ready: 0 };
  let ready = 0;
  let whole = 0;
  let made = 0;
  for (let sweep = 0; sweep === 0 || (sweep < 5 && seen.uploading === 0); sweep += 1) {
    whole = await timedUpload();
    ready += 1;
    for (let i = 0; i < kills; i += 1, made += 1) {
      const server = await readyServer();
      try {
        // The open at the server's start has removed what the kill before left.
        const readyNow = assertClean(`open after kill ${made}`);
        assert.ok(readyNow >= ready, `kill ${made} lost a ready asset`);
        ready = readyNow;
      } catch (failure) {
        await server.stop();
        throw failure;
      }
      server.upload();
      // A busy wait: timers are far coarser than the steps of an upload. Spread over the whole
      // upload and a little past its reply.
      const until = process.hrtime.bigint() + BigInt(Math.round(whole * 1.2 * ((i + 0.5) / kills))) * 1000n;
      while (process.hrtime.bigint() < until);
      // On a loaded machine an upload may take longer than the one timed: the last kill comes
      // after the reply, so that the sweep meets the asset ready at least once.
      if (i === kills - 1) await server.lines.next();
      await server.stop();
      const left = leftovers();
      for (const key of ['uploading', 'unnamed', 'temporary']) if (left[key] > 0) seen[key] += 1;
      if (left.ready > ready) seen.ready += 1;
    }
  }
  const last = await readyServer();
  try {
    assertClean('the last open');
    const listed = await last.call('list_assets', {});
    assert.equal(listed.ok, true);
    assert.ok(listed.result.every((asset) => asset.status === 'ready'), JSON.stringify(listed.result));
  } finally {
    await last.stop();
  }
  console.log(`one upload: ${whole} µs; of ${made} kills, those that left records, unnamed files, temporary files, or came after the asset was ready: ${JSON.stringify(seen)}`);
  // The kills met the upload before and after its record was ready.
  assert.ok(seen.uploading > 0 && seen.ready > 0, JSON.stringify(seen));
});
