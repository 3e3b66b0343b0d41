// render_scene and arrange_objects through the official SDK client, drawn for real by the
// capture child. The server is started as AI applications start it, with the client's default
// environment and no display: each capture gets a virtual display of its own, which is gone
// when the tool answers. The picture has the requested size and shows a red box and a blue
// sphere where the camera must see them; a cup is set down on a table top from the renderer's
// measurement, a resend is replayed, and objects without shapes (the starter world's light and
// spawn point, an empty group) are arranged by where they stand. argv[2] is the vornakel binary.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import zlib from 'node:zlib';
import { call, connect, ok, temporaryWorkspace, toolCallOptions } from '../mcp_client.mjs';

const bin = process.argv[2];
const folders = temporaryWorkspace('vornakel-mcp-render-');
assert.equal(folders.env.DISPLAY, undefined);

// The processes whose parent is `pid`: name, and for the capture child the display it got.
function childrenOf(pid) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'latin1');
      const close = stat.lastIndexOf(')');
      if (Number(stat.slice(close + 2).split(' ')[1]) !== pid) continue;
      const name = stat.slice(stat.indexOf('(') + 1, close);
      const environment = name === 'Xvfb' ? [] : fs.readFileSync(`/proc/${entry}/environ`, 'latin1').split('\0');
      const display = environment.find((item) => item.startsWith('DISPLAY='))?.slice(8) ?? null;
      found.push({ pid: Number(entry), name, display });
    } catch {
      // Ended while it was looked at.
    }
  }
  return found;
}

// Calls a drawing tool while watching the server's children: a display server and a capture
// child were there during the call, and neither is left after it, nor the display's socket.
async function drawn(client, name, args) {
  const server = client.transport.pid;
  const seen = new Map();
  const watch = setInterval(() => {
    for (const child of childrenOf(server)) seen.set(child.pid, child);
  }, 20);
  try {
    return await client.callTool({ name, arguments: args }, undefined, toolCallOptions);
  } finally {
    clearInterval(watch);
    const children = [...seen.values()];
    const displays = children.filter((child) => child.name === 'Xvfb');
    const captures = children.filter((child) => child.display !== null);
    assert.equal(displays.length, 1, `${name}: ${JSON.stringify(children)}`);
    assert.equal(captures.length, 1, `${name}: ${JSON.stringify(children)}`);
    assert.match(captures[0].display, /^:\d+$/);
    assert.deepEqual(childrenOf(server), [], `${name} left processes behind`);
    for (const child of children) assert.ok(!fs.existsSync(`/proc/${child.pid}`), `${child.name} ${child.pid} is left`);
    const socket = `/tmp/.X11-unix/X${captures[0].display.slice(1)}`;
    // Once the job's display is gone, another display server (a test running beside this one)
    // may take the same number: a socket file some live server listens on is not this job's.
    // (A freed inode number can come back at once, so the file's inode proves nothing.)
    const listening = fs.readFileSync('/proc/net/unix', 'utf8').split('\n').some((line) => line.endsWith(` ${socket}`));
    assert.ok(!fs.existsSync(socket) || listening, 'the display socket is left');
  }
}

// 8-bit RGB or RGBA, not interlaced: what a canvas writes.
function decodePng(bytes) {
  assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  let offset = 8;
  let width = 0, height = 0, channels = 0;
  const data = [];
  while (offset < bytes.length) {
    const length = bytes.readUInt32BE(offset);
    const type = bytes.toString('latin1', offset + 4, offset + 8);
    const body = bytes.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.equal(body[8], 8);
      channels = { 2: 3, 6: 4 }[body[9]];
      assert.ok(channels, `colour type ${body[9]}`);
    } else if (type === 'IDAT') {
      data.push(body);
    }
    offset += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? pixels[y * stride + x - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      let value = line[x];
      if (filter === 1) value += a;
      else if (filter === 2) value += b;
      else if (filter === 3) value += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        value += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * stride + x] = value & 0xff;
    }
  }
  return { width, height, pixel: (x, y) => [...pixels.subarray(y * stride + x * channels, y * stride + x * channels + 3)] };
}

const transform = (position) => ({ position, rotation: [0, 0, 0, 1], scale: [1, 1, 1] });
const shape = (id, name, primitive, position, size, colour) => ({
  type: 'object.create',
  object: {
    kind: 'mesh', id, name, parent_id: 'object.root', order: 10, scene_id: 'scene.start', transform: transform(position),
    components: {
      geometry: { primitive, size },
      material: { preset: 'pbr', parameters: { base_color: colour } },
    },
  },
});

test('render_scene draws the scene and arrange_objects grounds a cup on a table', async () => {
  const client = await connect(bin, folders);
  try {
    const created = await ok(client, 'create_project', { relative_path: 'shapes', name: '形' });
    const draftId = created.writable_drafts[0];
    const prepared = await ok(client, 'prepare_draft', { draft_id: draftId, operation_id: 'render-prep' });
    await ok(client, 'edit_draft', {
      draft_id: prepared.id, operation_id: 'render-shapes', operations: [
        shape('object.red_box', '赤い箱', 'box', [-1.5, 0.5, 0], [1, 1, 1], '#e02020'),
        shape('object.blue_ball', '青い球', 'sphere', [1.5, 0.6, 0], [1.2, 1.2, 1.2], '#2040e0'),
        shape('object.table', '机', 'box', [0, 0.4, -3], [2, 0.8, 1], '#6b4a2f'),
        shape('object.cup', '杯', 'cylinder', [0.2, 2, -3], [0.3, 0.3, 0.3], '#f0f0f0'),
      ],
      preconditions: [],
    });
    const draft = await ok(client, 'get_draft', { draft_id: prepared.id });

    const camera = { projection: 'perspective', view: 'front', position: [0, 0.6, 6], target: [0, 0.6, 0], fov: 50 };
    const answer = await drawn(client, 'render_scene',
      { draft_id: prepared.id, draft_revision: draft.draft_revision, width: 640, height: 360, camera });
    assert.equal(answer.isError ?? false, false, JSON.stringify(answer.structuredContent));
    assert.equal(answer.content[0].type, 'image');
    assert.equal(answer.content[0].mimeType, 'image/png');
    const summary = answer.structuredContent.result;
    assert.deepEqual(JSON.parse(answer.content[1].text), summary);
    assert.equal(summary.width, 640);
    assert.equal(summary.render.mime_type, 'image/png');
    const image = decodePng(Buffer.from(answer.content[0].data, 'base64'));
    assert.equal(image.width, 640);
    assert.equal(image.height, 360);
    // The centres of the box and the ball, as the camera projects them.
    const [r1, g1, b1] = image.pixel(224, 186);
    assert.ok(r1 > 2 * g1 && r1 > 2 * b1, `red box pixel ${[r1, g1, b1]}`);
    const [r2, g2, b2] = image.pixel(416, 180);
    assert.ok(b2 > 1.5 * r2 && b2 > 1.5 * g2, `blue ball pixel ${[r2, g2, b2]}`);

    const arrange = {
      draft_id: prepared.id, draft_revision: draft.draft_revision, operation_id: 'ground-cup', mode: 'ground',
      object_ids: ['object.cup'], surface_object_ids: ['object.table'],
    };
    const arranged = await drawn(client, 'arrange_objects', arrange);
    assert.equal(arranged.isError ?? false, false, JSON.stringify(arranged.structuredContent));
    assert.equal(arranged.content[0].type, 'image');
    const result = arranged.structuredContent.result;
    assert.deepEqual(result.changed_object_ids, ['object.cup']);
    assert.equal(result.replayed, false);
    const after = await ok(client, 'get_draft', { draft_id: prepared.id });
    const cup = after.document.objects['object.cup'].transform.position;
    assert.ok(Math.abs(cup[1] - 0.95) < 1e-3, `cup stands at ${cup}`);
    assert.ok(Math.abs(cup[0] - 0.2) < 1e-9 && Math.abs(cup[2] + 3) < 1e-9);

    const replay = await call(client, 'arrange_objects', arrange);
    assert.equal(replay.ok, true);
    assert.equal(replay.result.replayed, true);
    assert.equal(replay.result.draft_revision, after.draft_revision);
  } finally {
    await client.close();
  }
});

test('arrange_objects places objects without shapes by where they stand and names what it cannot find', async () => {
  const client = await connect(bin, folders);
  try {
    const created = await ok(client, 'create_project', { relative_path: 'starter', name: '始まり' });
    const prepared = await ok(client, 'prepare_draft', { draft_id: created.writable_drafts[0], operation_id: 'starter-prep' });
    const group = {
      kind: 'group', id: 'object.empty_group', name: '空の組', parent_id: 'object.root', order: 20,
      scene_id: 'scene.start', transform: transform([-2, 1, 1]), components: {},
    };
    await ok(client, 'edit_draft', {
      draft_id: prepared.id, operation_id: 'starter-shapes', preconditions: [], operations: [
        { type: 'object.create', object: group },
        shape('object.box', '箱', 'box', [1, 0.5, -1], [1, 1, 1], '#e02020'),
      ],
    });
    let draft = await ok(client, 'get_draft', { draft_id: prepared.id });
    const at = { draft_id: prepared.id, draft_revision: draft.draft_revision };

    // Refused before anything is drawn, each naming the id at fault.
    const refusals = [
      ['arrange_objects', { mode: 'ground', object_ids: ['object.box'], surface_object_ids: ['object.nowhere'] }, 'not_found', 'object.nowhere'],
      ['arrange_objects', { mode: 'ground', object_ids: ['object.box'], surface_object_ids: ['object.floor', 'object.box'] }, 'invalid_request', 'object.box'],
      ['arrange_objects', { mode: 'align', axis: 'x', anchor: 'min', object_ids: ['object.box', 'object.gone'] }, 'not_found', 'object.gone'],
      ['render_scene', { camera: { fit: 'selection', object_ids: ['object.absent'] } }, 'not_found', 'object.absent'],
      ['render_scene', { scene_id: 'scene.absent' }, 'not_found', 'scene.absent'],
      ['render_scene', { draft_id: 'draft_absent' }, 'not_found', 'draft_absent'],
    ];
    for (const [[tool, args, code, id], index] of refusals.map((refusal, i) => [refusal, i])) {
      const extra = tool === 'arrange_objects' ? { operation_id: `refused-${index}` } : {};
      const refused = await call(client, tool, { ...at, ...extra, ...args });
      assert.equal(refused.ok, false, `${tool} ${JSON.stringify(args)}`);
      assert.equal(refused.error.code, code, refused.error.message);
      assert.ok(refused.error.message.includes(id), refused.error.message);
    }

    // The light (3, 6, 2), the spawn point (0, 0, 2) and the empty group (-2, 1, 1) take part
    // by their positions, the box by its shape (left edge at 0.5).
    const aligned = await drawn(client, 'arrange_objects', {
      ...at, operation_id: 'align-starter', mode: 'align', axis: 'x', anchor: 'min',
      object_ids: ['object.light', 'object.spawn', 'object.empty_group', 'object.box'],
    });
    assert.equal(aligned.isError ?? false, false, JSON.stringify(aligned.structuredContent));
    assert.deepEqual(aligned.structuredContent.result.changed_object_ids, ['object.box', 'object.light', 'object.spawn']);
    draft = await ok(client, 'get_draft', { draft_id: prepared.id });
    const x = (id) => draft.document.objects[id].transform.position[0];
    assert.deepEqual(['object.light', 'object.spawn', 'object.empty_group'].map(x), [-2, -2, -2]);
    assert.ok(Math.abs(x('object.box') + 1.5) < 1e-9, `box at ${x('object.box')}`);

    // Grounded on the floor (its top at 0), the only surface beneath them.
    const grounded = await drawn(client, 'arrange_objects', {
      draft_id: prepared.id, draft_revision: draft.draft_revision, operation_id: 'ground-starter', mode: 'ground',
      object_ids: ['object.light', 'object.empty_group'],
    });
    assert.equal(grounded.isError ?? false, false, JSON.stringify(grounded.structuredContent));
    assert.deepEqual(grounded.structuredContent.result.changed_object_ids, ['object.empty_group', 'object.light']);
    draft = await ok(client, 'get_draft', { draft_id: prepared.id });
    for (const id of ['object.light', 'object.empty_group']) {
      const position = draft.document.objects[id].transform.position;
      assert.ok(Math.abs(position[1]) < 1e-6 && position[0] === -2, `${id} at ${position}`);
    }
  } finally {
    await client.close();
  }
});
