// A server killed at any moment of create_project leaves no folder, an empty folder, the remains
// of a creation that had not yet committed, or a whole project. The next connection opens the
// project, or says that the folder holds none (never io_error for a folder that is there), and
// create_project takes every folder without a project over (never already_exists).
// argv[2] is the vornakel binary.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { call, connect, ok, temporaryWorkspace } from './mcp_client.mjs';

const bin = process.argv[2];
const folders = temporaryWorkspace('vornakel-mcp-kill-');
const kills = 40;

// A server over raw stdio, past the handshake, that is about to be sent create_project.
async function readyServer() {
  const child = spawn(bin, ['--mcp', '--workspace', folders.workspace],
    { env: folders.env, stdio: ['pipe', 'pipe', 'ignore'] });
  const lines = readline.createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  child.stdin.write(`${JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'initialize', params: { protocolVersion: '2025-06-18' } })}\n`);
  assert.equal(JSON.parse((await lines.next()).value).id, 1);
  child.stdin.write(`${JSON.stringify({ jsonrpc: '2.0', method: 'notifications/initialized' })}\n`);
  const create = (name) => child.stdin.write(`${JSON.stringify({
    jsonrpc: '2.0', id: 2, method: 'tools/call',
    params: { name: 'create_project', arguments: { relative_path: name, name } },
  })}\n`);
  return { child, lines, create };
}

// Microseconds one whole creation takes, from the request to its reply.
async function creationMicros() {
  const server = await readyServer();
  try {
    const start = process.hrtime.bigint();
    server.create('measured');
    const reply = JSON.parse((await server.lines.next()).value);
    const micros = Number((process.hrtime.bigint() - start) / 1000n);
    assert.equal(reply.result.structuredContent.ok, true, JSON.stringify(reply));
    return micros;
  } finally {
    server.child.kill('SIGKILL');
  }
}

// `micros` null: killed once the reply came, so that however slow the machine runs at least one
// creation is whole.
async function killedCreation(name, micros) {
  const server = await readyServer();
  server.create(name);
  if (micros === null) {
    await server.lines.next();
  } else {
    // A busy wait: timers are far coarser than a creation.
    const until = process.hrtime.bigint() + BigInt(micros) * 1000n;
    while (process.hrtime.bigint() < until);
  }
  server.child.kill('SIGKILL');
  await once(server.child, 'exit');
}

function leftBehind(root) {
  if (!fs.existsSync(root)) return 'nothing';
  const names = fs.readdirSync(root);
  if (names.length === 0) return 'empty';
  if (['project.json', 'transaction.json'].some((f) => fs.existsSync(path.join(root, '.vornakel', f)))) return 'project';
  // Before its first commit is decided a creation has made only these.
  const store = fs.existsSync(path.join(root, '.vornakel')) ? fs.readdirSync(path.join(root, '.vornakel')) : [];
  const temporary = (n) => /^\.tmp.{6}$/.test(n);
  assert.ok(names.every((n) => n === '.vornakel' || (n === 'assets' && fs.readdirSync(path.join(root, n)).length === 0)
    || temporary(n)), `${root}: ${names}`);
  assert.ok(store.every((n) => n === 'lock' || temporary(n)), `${root}/.vornakel: ${store}`);
  return 'remains';
}

test('create_project killed at any moment leaves a folder the next connection can use', async () => {
  const whole = await creationMicros();
  const names = [];
  for (let i = 0; i < kills; i += 1) {
    names.push(`k${i}`);
    // Denser early on, where the creation's own writes are; the last ones come after its reply.
    await killedCreation(`k${i}`, i === kills - 1 ? null : Math.round(2 * whole * (i / kills) ** 2));
  }

  const expectedRefusal = {
    nothing: null,
    empty: { code: 'invalid_request', message: 'ローカルプロジェクトの形式が不正です。' },
    remains: {
      code: 'invalid_request',
      message: 'このフォルダのプロジェクト作成は完了していません。同じフォルダにもう一度作成してください。',
    },
  };
  const seen = {};
  const client = await connect(bin, folders);
  try {
    for (const name of names) {
      const left = leftBehind(path.join(folders.workspace, name));
      seen[left] = (seen[left] ?? 0) + 1;
      const opened = await call(client, 'open_project', { relative_path: name });
      if (left === 'project') {
        assert.equal(opened.ok, true, `${name}: ${JSON.stringify(opened.error)}`);
        assert.equal(opened.result.project.name, name);
        continue;
      }
      assert.equal(opened.ok, false, name);
      if (left === 'nothing') assert.equal(opened.error.code, 'io_error', name);
      else assert.deepEqual(opened.error, expectedRefusal[left], name);
      const created = await ok(client, 'create_project', { relative_path: name, name: '作り直し' });
      assert.equal(created.project.name, '作り直し');
      assert.equal((await ok(client, 'open_project', { relative_path: name })).project.name, '作り直し');
    }
  } finally {
    await client.close();
  }
  console.log(`one creation: ${whole} µs; left behind: ${JSON.stringify(seen)}`);
  assert.ok(seen.project > 0 && seen.project < kills, JSON.stringify(seen));
});
