// Another program saves world.json in bursts, every few milliseconds, in turn by renaming a new
// file over it and by writing it in place, while an AI application edits the draft through the
// MCP server. Every save is either in what the next call reads or the edit that met it is
// refused as a conflict; a commit never writes over it. Between bursts the program rests for one
// to three commits' time, so that edits go through as well. argv[2] is the vornakel binary.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Worker } from 'node:worker_threads';
import { call, connect, ok, temporaryWorkspace } from './mcp_client.mjs';

const bin = process.argv[2];
const folders = temporaryWorkspace('vornakel-mcp-race-');
const attempts = 200;

// The other program, on a thread of its own so that it saves while the server works. Each save
// reads world.json, names the world after the save's number and writes it back. `state[0]` is
// the number of the last save finished, `state[1]` asks it to stop.
const writer = `
const { workerData } = require('node:worker_threads');
const fs = require('node:fs');
const { file, shared, restMs } = workerData;
const state = new Int32Array(shared);
const pause = new Int32Array(new SharedArrayBuffer(4));
for (let n = 1; Atomics.load(state, 1) === 0; n++) {
  const world = JSON.parse(fs.readFileSync(file, 'utf8'));
  world.name = 'outside ' + n;
  const text = JSON.stringify(world, null, 2);
  if (n % 2 === 1) {
    fs.writeFileSync(file + '.saving', text);
    fs.renameSync(file + '.saving', file);
  } else {
    fs.writeFileSync(file, text);
  }
  Atomics.store(state, 0, n);
  Atomics.wait(pause, 0, 0, n % 8 === 0 ? restMs * (1 + Math.random() * 2) : 1 + (n % 3));
}
`;

const saveNumber = (name) => (name.startsWith('outside ') ? Number(name.slice('outside '.length)) : 0);

// A read or an edit may meet a save in place half-written (the file is not valid JSON then).
function expectRefusal(answer, what) {
  assert.ok(['conflict', 'invalid_json'].includes(answer.error.code), `${what}: ${JSON.stringify(answer.error)}`);
}

const rename = (draftId, id, name) => ({
  draft_id: draftId,
  operation_id: id,
  operations: [{ type: 'object.rename', target_object_id: 'object.floor', name }],
  preconditions: [],
});

test('outside saves during a stream of edits are read or refused, never written over', async () => {
  const client = await connect(bin, folders);
  try {
    const created = await ok(client, 'create_project', { relative_path: 'race', name: 'race' });
    const prepared = await ok(client, 'prepare_draft',
      { draft_id: created.writable_drafts[0], operation_id: 'race-prep', mode: 'overwrite' });
    // How long one edit takes on this machine now sets the other program's rests.
    const times = [];
    for (let i = 0; i < 5; i++) {
      const start = performance.now();
      await ok(client, 'edit_draft', rename(prepared.id, `race-measure-${i}`, `measure ${i}`));
      times.push(performance.now() - start);
    }
    const restMs = Math.max(5, times.sort((a, b) => a - b)[2]);

    const file = path.join(folders.workspace, 'race', 'world.json');
    const shared = new SharedArrayBuffer(8);
    const state = new Int32Array(shared);
    const saving = new Worker(writer, { eval: true, workerData: { file, shared, restMs } });
    const stopped = new Promise((resolve, reject) => { saving.on('exit', resolve); saving.on('error', reject); });
    let applied = 0;
    let refused = 0;
    try {
      // On a fast machine the calls may outpace the other program: the stream goes on until it
      // has saved more times than there were attempts, so that every test run meets enough saves.
      // A machine that grows busier than when the rests were set may make every edit meet a
      // save: the stream goes on, too, until edits have both gone through and been refused.
      const enough = () => Atomics.load(state, 0) > attempts && applied > 0 && refused > 0;
      for (let i = 0; i < attempts || (!enough() && i < 10 * attempts); i++) {
        // Every save finished before a call begins is in what the call reads.
        const savedBefore = Atomics.load(state, 0);
        const world = await call(client, 'get_world', {});
        if (world.ok) {
          assert.ok(saveNumber(world.result.name) >= savedBefore,
            `read "${world.result.name}" after save ${savedBefore} had finished`);
        } else {
          expectRefusal(world, 'get_world');
        }
        const edit = await call(client, 'edit_draft', rename(prepared.id, `race-${i}`, `edit ${i}`));
        if (edit.ok) {
          applied++;
        } else {
          expectRefusal(edit, 'edit_draft');
          refused++;
        }
      }
    } finally {
      Atomics.store(state, 1, 1);
      await stopped;
    }
    // The last save stands: the next read answers it, and the next commit keeps it.
    const last = Atomics.load(state, 0);
    console.log(`${applied} edits went through, ${refused} were refused, ${last} outside saves`);
    assert.ok(last > attempts, `the other program saved only ${last} times`);
    assert.ok(applied > 0 && refused > 0, 'the edits both went through and met saves');
    assert.equal((await ok(client, 'get_world', {})).name, `outside ${last}`);
    await ok(client, 'edit_draft', rename(prepared.id, 'race-last', 'last'));
    assert.equal(JSON.parse(fs.readFileSync(file, 'utf8')).name, `outside ${last}`);
  } finally {
    await client.close();
  }
});
