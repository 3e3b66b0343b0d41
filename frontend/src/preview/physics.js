// The author's page as the physics authority of its scene: the session names which objects
// fall under physics, the page steps them (cannon-es) against every solid object of the scene
// and reports their poses in batches. The session's word wins: an object it moved elsewhere
// (a gimmick, an edit) is taken from the view again.
import * as CANNON from "cannon-es";
import { THREE, isNumber, triple } from "../scene/index.js";

const stepSeconds = 1 / 60;
const reportEveryMs = 100;
// The session keeps a readiness report for six seconds: while the page stays ready it says so
// again well before that, or the scene's authority lapses.
const readyAgainMs = 2000;
const moveTolerance = 1e-3;

const solid = (object) => object?.components?.collision?.enabled === true && object.components.collision.is_trigger !== true;

// The collision shape of an object, sized by its geometry and its world scale.
const shapeOf = (object, scale) => {
  const size = triple(object.components?.geometry?.size, [1, 1, 1]).map((n, i) => Math.abs((n || 1) * scale[i]));
  const kind = object.components.collision.shape ?? object.components?.geometry?.primitive;
  if (kind === "sphere") return new CANNON.Sphere(Math.max(...size) / 2);
  return new CANNON.Box(new CANNON.Vec3(size[0] / 2, size[1] / 2, size[2] / 2));
};

const sameFrame = (a, b) => a.length === b.length && a.every((n, i) => Math.abs(n - b[i]) <= moveTolerance);

export class PhysicsAuthority {
  constructor({ report }) {
    this.report = report;
    this.world = null;
    this.key = null;
    this.readyFor = null;
    this.readyAt = 0;
    this.bodies = new Map();
    this.sequence = 0;
    this.accumulated = 0;
    this.lastReport = 0;
  }

  // A new view: tells the session the page is ready for its scene, and builds the scene's
  // bodies again when the set of objects under physics changed.
  sync(view, nodes) {
    const physics = view.physics;
    if (!physics || typeof physics.scene_id !== "string") {
      this.world = null;
      return;
    }
    const ready = `${physics.scene_id}:${physics.revision}`;
    // Said again once the author is in the scene, for a word sent before that counts for nothing.
    const readyNow = `${ready}:${view.participants?.[view.participant_id]?.ready === true}`;
    const now = performance.now();
    if (this.readyFor !== readyNow || now - this.readyAt >= readyAgainMs) {
      this.readyFor = readyNow;
      this.readyAt = now;
      this.report("physics-ready", { ready: true, scene_id: physics.scene_id, state_epoch: view.state_epoch, revision: physics.revision });
    }
    this.authority = physics.authority_participant_id === view.participant_id && typeof physics.generation === "string";
    this.told = physics;
    this.epoch = view.state_epoch;
    const key = JSON.stringify([ready, physics.object_ids]);
    if (key !== this.key) {
      this.key = key;
      this.build(view, nodes, new Set(physics.object_ids ?? []));
    } else {
      this.follow(view, nodes);
    }
  }

  simulated(id) {
    return this.authority && this.bodies.has(id);
  }

  build(view, nodes, simulated) {
    this.world = new CANNON.World({ gravity: new CANNON.Vec3(0, -9.82, 0), allowSleep: true });
    this.bodies.clear();
    this.sequence = 0;
    const position = new THREE.Vector3(), rotation = new THREE.Quaternion(), scale = new THREE.Vector3();
    for (const [id, object] of Object.entries(view.objects ?? {})) {
      const node = nodes.get(id);
      if (!node || !solid(object)) continue;
      node.matrixWorld.decompose(position, rotation, scale);
      const dynamic = simulated.has(id);
      const mass = dynamic ? (isNumber(object.components?.physics?.mass) && object.components.physics.mass > 0 ? object.components.physics.mass : 1) : 0;
      const body = new CANNON.Body({ mass, type: dynamic ? CANNON.Body.DYNAMIC : CANNON.Body.STATIC, shape: shapeOf(object, scale.toArray()) });
      body.position.set(position.x, position.y, position.z);
      body.quaternion.set(rotation.x, rotation.y, rotation.z, rotation.w);
      body.sleepSpeedLimit = 0.05;
      this.world.addBody(body);
      if (dynamic) this.bodies.set(id, { body, reported: triple(object.transform?.position, [0, 0, 0]), node });
    }
  }

  // Bodies the session placed somewhere else than the page last said start from there.
  follow(view, nodes) {
    for (const [id, entry] of this.bodies) {
      const object = view.objects?.[id];
      const node = nodes.get(id);
      if (!object || !node) continue;
      entry.node = node;
      const told = triple(object.transform?.position, null);
      if (told && !sameFrame(told, entry.reported) && !sameFrame(told, entry.body.position.toArray())) {
        node.updateMatrixWorld(true);
        const at = new THREE.Vector3().setFromMatrixPosition(node.matrixWorld);
        entry.body.position.set(at.x, at.y, at.z);
        entry.body.velocity.setZero();
        entry.body.angularVelocity.setZero();
        entry.body.wakeUp();
        entry.reported = told;
        entry.sentAsleep = false;
      }
    }
  }

  // Advances the bodies and moves their nodes; sends a batch of the moving ones now and then.
  step(seconds, now) {
    if (!this.world || !this.authority || this.bodies.size === 0) return;
    this.accumulated = Math.min(this.accumulated + seconds, 0.25);
    while (this.accumulated >= stepSeconds) {
      this.world.step(stepSeconds);
      this.accumulated -= stepSeconds;
    }
    const world = new THREE.Matrix4(), parentInverse = new THREE.Matrix4();
    const position = new THREE.Vector3(), rotation = new THREE.Quaternion(), scale = new THREE.Vector3();
    const batch = {};
    for (const [id, entry] of this.bodies) {
      const { body, node } = entry;
      if (!node?.parent) continue;
      // The body's pose in world space, made local to the object's parent for the node and the report.
      node.parent.updateMatrixWorld(true);
      parentInverse.copy(node.parent.matrixWorld).invert();
      world.compose(new THREE.Vector3(body.position.x, body.position.y, body.position.z),
        new THREE.Quaternion(body.quaternion.x, body.quaternion.y, body.quaternion.z, body.quaternion.w), node.scale);
      world.premultiply(parentInverse).decompose(position, rotation, scale);
      node.position.copy(position);
      node.quaternion.copy(rotation);
      const local = position.toArray();
      const sleeping = body.sleepState === CANNON.Body.SLEEPING;
      if (sleeping && entry.sentAsleep) continue;
      if (sameFrame(local, entry.reported) && !sleeping) continue;
      batch[id] = { transform: { position: local, rotation: rotation.toArray(), scale: node.scale.toArray() },
        velocity: body.velocity.toArray(), angular_velocity: body.angularVelocity.toArray(), sleeping };
    }
    // One batch at a time: a slow answer skips batches rather than queueing them, each being whole.
    if (this.sending || now - this.lastReport < reportEveryMs || Object.keys(batch).length === 0) return;
    this.lastReport = now;
    for (const [id, body] of Object.entries(batch)) {
      const entry = this.bodies.get(id);
      entry.reported = body.transform.position;
      entry.sentAsleep = body.sleeping;
    }
    this.sequence += 1;
    this.sending = true;
    Promise.resolve(this.report("physics-update", { objects: batch, sequence: this.sequence, scene_id: this.told.scene_id,
      state_epoch: this.epoch, revision: this.told.revision, generation: this.told.generation }))
      .finally(() => { this.sending = false; });
  }
}
