// A trial's 3D view: one participant's view of the world drawn by the shared scene code, every
// participant in its scene as an avatar, and its own avatar walked with the keyboard. Where it
// stands goes to the session as presence; the other avatars stand where the session says and
// play what their presence says (in the air, crouching, moving). The author's view is also the
// physics authority of its scene; another participant's view only shows what the session says.
import * as sceneModule from "../scene/index.js";
import { THREE, ModelCache, buildScene, fitViewToElement, isNumber, triple } from "../scene/index.js";
import { GLTFLoader, VRMAnimationLoaderPlugin, VRMLoaderPlugin, createVRMAnimationClip } from "../scene/model_loader.js";
import { assetUrl } from "../native/shared.js";
import { h } from "../ui/dom.js";
import { PhysicsAuthority } from "./physics.js";

const walkSpeed = 2.2;
const runSpeed = 5;
const crouchSpeed = 1.1;
const turnSpeed = 2.6;
const presenceEveryMs = 120;
const jumpSpeed = 4.2;
const gravity = 9.8;
const keyNames = { KeyW: "forward", ArrowUp: "forward", KeyS: "back", ArrowDown: "back", KeyA: "left", ArrowLeft: "left", KeyD: "right", ArrowRight: "right" };

// The fallback avatar: a capsule of a person's height, feet at the node's origin, with a nose
// so that its facing can be seen.
const capsule = new THREE.CapsuleGeometry(0.28, 1.04, 8, 20).translate(0, 0.8, 0);
const nose = new THREE.BoxGeometry(0.12, 0.12, 0.2).translate(0, 1.45, -0.3);
const avatarMaterials = { own: new THREE.MeshStandardMaterial({ color: "#2e7bd6", roughness: 0.6 }),
  other: new THREE.MeshStandardMaterial({ color: "#9a5fd0", roughness: 0.6 }) };
// The standard avatar, when the scene module names its file: its bytes and motions fetched
// once, each participant parsing its own copy, since a posed skeleton cannot be shared. Until
// it has loaded, and for good when the file is missing or broken, the capsule is drawn instead.
const vrmLoader = new GLTFLoader();
vrmLoader.register((parser) => new VRMLoaderPlugin(parser));
vrmLoader.register((parser) => new VRMAnimationLoaderPlugin(parser));
const loopedMotions = ["idle", "walk", "run", "fall", "crouch_idle", "crouch_walk"];
const onceMotions = ["jump", "land"];
const fadeSeconds = 0.2;
let standardAvatar;
const loadStandardAvatar = () => {
  if (standardAvatar === undefined) {
    const files = sceneModule.standardAvatarFiles ?? {};
    const url = sceneModule.standardAvatarUrl;
    const motion = (name) => typeof files[name] === "string"
      ? vrmLoader.loadAsync(files[name]).then((gltf) => [name, gltf.userData.vrmAnimations?.[0] ?? null], () => [name, null])
      : Promise.resolve([name, null]);
    standardAvatar = typeof url === "string"
      ? Promise.all([fetch(url).then((reply) => reply.ok ? reply.arrayBuffer() : null, () => null),
        Promise.all([...loopedMotions, ...onceMotions].map(motion))])
        .then(([bytes, motions]) => bytes && { bytes, motions: Object.fromEntries(motions.filter(([, m]) => m)) })
      : Promise.resolve(null);
  }
  return standardAvatar;
};
const parseAvatar = async ({ bytes, motions }) => {
  const gltf = await vrmLoader.parseAsync(bytes.slice(0), "");
  const vrm = gltf.userData.vrm;
  if (!vrm) return null;
  vrm.scene.traverse((object) => { object.frustumCulled = false; });
  return new AvatarMotion(vrm, motions);
};

// One avatar's motions: the clip wanted now cross-fades in from the one playing.
class AvatarMotion {
  constructor(vrm, motions) {
    this.vrm = vrm;
    this.mixer = new THREE.AnimationMixer(vrm.scene);
    this.actions = {};
    for (const [name, animation] of Object.entries(motions)) {
      const action = this.mixer.clipAction(createVRMAnimationClip(animation, vrm));
      if (onceMotions.includes(name)) {
        action.setLoop(THREE.LoopOnce, 1);
        action.clampWhenFinished = true;
      }
      this.actions[name] = action;
    }
    this.current = null;
    this.airborne = false;
  }
  // `state`: grounded, vertical speed, crouching and ground speed of the avatar now.
  choose({ grounded, vertical, crouching, speed }) {
    const wasAirborne = this.airborne;
    this.airborne = !grounded;
    if (!grounded) return vertical > 0 ? "jump" : "fall";
    if (wasAirborne) return "land";
    if (this.current === "land" && this.actions.land?.isRunning() && speed < 0.2 && !crouching) return "land";
    if (crouching) return speed > 0.2 ? "crouch_walk" : "crouch_idle";
    return speed > (walkSpeed + runSpeed) / 2 ? "run" : speed > 0.2 ? "walk" : "idle";
  }
  update(seconds, state) {
    const name = this.choose(state);
    const next = this.actions[name];
    if (name !== this.current && next) {
      const previous = this.current && this.actions[this.current];
      next.reset().play();
      if (previous) next.crossFadeFrom(previous, fadeSeconds, false);
      this.current = name;
    }
    this.mixer.update(seconds);
    this.vrm.update(seconds);
  }
}

const avatarNode = (own) => {
  const node = new THREE.Group();
  const stand = new THREE.Group();
  stand.add(new THREE.Mesh(capsule, avatarMaterials[own ? "own" : "other"]), new THREE.Mesh(nose, avatarMaterials[own ? "own" : "other"]));
  node.add(stand);
  node.userData.avatar = true;
  loadStandardAvatar().then((avatar) => avatar && parseAvatar(avatar)).then((motion) => {
    if (!motion) return;
    // The avatar faces +z; the page walks it towards its -z.
    motion.vrm.scene.rotation.y = Math.PI;
    node.remove(stand);
    node.add(motion.vrm.scene);
    node.userData.motion = motion;
  }, () => {});
  return node;
};

const yawOf = (rotation) => {
  if (!Array.isArray(rotation) || rotation.length !== 4 || !rotation.every(isNumber)) return 0;
  return new THREE.Euler().setFromQuaternion(new THREE.Quaternion(...rotation), "YXZ").y;
};
const yawRotation = (yaw) => [0, Math.sin(yaw / 2), 0, Math.cos(yaw / 2)];

// The spawn point of the scene shown: the first spawn object of that scene in the view.
const spawnOf = (view) => {
  for (const object of Object.values(view.objects ?? {}))
    if (object?.kind === "spawn" && (!object.scene_id || object.scene_id === view.active_scene_id)) return triple(object.transform?.position, null);
  return null;
};

export class TrialView {
  // `onPhysics` makes the view its scene's physics authority. Keys walk the avatar while the view
  // has the focus; with `keysAnywhere` also while no field, button or other view has it.
  constructor({ onPresence, onPhysics = null, keysAnywhere = true }) {
    this.onPresence = onPresence;
    this.physics = onPhysics ? new PhysicsAuthority({ report: onPhysics }) : null;
    this.keysAnywhere = keysAnywhere;
    this.element = h("div", { class: "viewport trial-viewport", "data-testid": "trial-viewport", tabindex: "0" });
    this.canvas = h("canvas", { class: "view-canvas" });
    this.element.append(this.canvas);
    this.element.addEventListener("pointerdown", () => this.element.focus());
    // Keys let go while the view had no focus would walk on for good.
    this.element.addEventListener("focusout", () => {
      if (!this.keysAnywhere) this.release();
    });
    this.renderer = new THREE.WebGLRenderer({ canvas: this.canvas, antialias: true, preserveDrawingBuffer: true });
    this.renderer.setPixelRatio(1);
    this.camera = new THREE.PerspectiveCamera(55, 1, 0.05, 5000);
    this.models = new ModelCache(assetUrl);
    this.held = new Set();
    this.running = false;
    this.own = { position: new THREE.Vector3(), yaw: 0, placed: false };
    this.avatars = new Map();
    this.frames = 0;
    this.lastSent = 0;
    this.moved = false;
    this.objectsKey = null;
    this.built = null;
    this.keyDown = (event) => this.key(event, true);
    this.keyUp = (event) => this.key(event, false);
    new ResizeObserver(() => this.resize()).observe(this.element);
  }

  attach() {
    if (this.running) return;
    document.addEventListener("keydown", this.keyDown);
    document.addEventListener("keyup", this.keyUp);
    this.running = true;
    this.last = performance.now();
    const loop = (now) => {
      if (!this.running) return;
      this.step(Math.min(0.1, (now - this.last) / 1000), now);
      this.last = now;
      requestAnimationFrame(loop);
    };
    requestAnimationFrame(loop);
  }
  // Stops drawing and walking; the avatar is placed anew when the view is attached again.
  stop() {
    this.running = false;
    this.release();
    this.own.placed = false;
    document.removeEventListener("keydown", this.keyDown);
    document.removeEventListener("keyup", this.keyUp);
  }
  detach() {
    this.stop();
    this.renderer.dispose();
  }
  release() {
    this.held.clear();
    this.sprinting = false;
  }

  // A key goes to the view that has the focus, or to the one that takes keys from anywhere
  // when no other view has it.
  takesKeysFrom(target) {
    if (this.element.contains(target)) return true;
    return this.keysAnywhere && !target?.closest?.(".trial-viewport");
  }

  key(event, down) {
    const target = event.target;
    if (target && (target.tagName === "INPUT" || target.tagName === "TEXTAREA" || target.tagName === "SELECT")) return;
    // Space on a focused button presses the button.
    if (target?.tagName === "BUTTON" && event.code === "Space") return;
    // A key let go counts wherever the focus went meanwhile.
    if (down && !this.takesKeysFrom(target)) return;
    const name = keyNames[event.code];
    if (name) {
      if (down) this.held.add(name);
      else this.held.delete(name);
      event.preventDefault();
    }
    if (event.key === "Shift") this.sprinting = down;
    if (event.code === "KeyC" && down && !event.repeat) this.toggleCrouch();
    if (event.code === "Space" && down) {
      this.jump();
      event.preventDefault();
    }
  }

  jump() {
    if (!this.own.grounded) return;
    this.own.grounded = false;
    this.own.vertical = jumpSpeed;
    this.moved = true;
  }
  toggleCrouch() {
    this.crouching = !this.crouching;
    this.moved = true;
    return this.crouching;
  }

  resize() {
    fitViewToElement(this.element, this.renderer, this.canvas, this.camera);
  }

  // A new view from the session: the world is drawn again only when its objects changed;
  // avatars follow the participants.
  show(view) {
    this.view = view;
    // Objects this page simulates are moved by the simulation, not by drawing the world anew.
    const physics = view.physics;
    const simulated = physics && physics.authority_participant_id === view.participant_id ? new Set(physics.object_ids ?? []) : new Set();
    const objectsKey = JSON.stringify([view.active_scene_id, Object.entries(view.objects ?? {}).map(([id, object]) =>
      simulated.has(id) ? [id, { ...object, transform: null }] : [id, object])]);
    if (objectsKey !== this.objectsKey) {
      this.objectsKey = objectsKey;
      const built = buildScene(view, { sceneId: view.active_scene_id, models: this.models, background: "#9fb4c6" });
      const sun = new THREE.DirectionalLight("#ffffff", 1.4);
      sun.position.set(4, 10, 6);
      built.scene.add(sun, new THREE.GridHelper(40, 40, "#6d8597", "#8ea3b4"));
      for (const node of this.avatars.values()) built.scene.add(node);
      this.built = built;
    }
    const ownId = view.participant_id;
    const seen = new Set();
    for (const [id, participant] of Object.entries(view.participants ?? {})) {
      const position = triple(participant?.body_position, null);
      if (!position || participant.connected === false) continue;
      seen.add(id);
      let node = this.avatars.get(id);
      if (!node) {
        node = avatarNode(id === ownId);
        node.name = `avatar:${id}`;
        this.avatars.set(id, node);
      }
      if (node.parent !== this.built.scene) this.built.scene.add(node);
      if (id !== ownId) {
        // A presence pose, when there is one, is newer than the body of the view.
        if (!node.userData.pose) this.moveOther(node, position, node.rotation.y);
      } else if (!this.own.placed || participant.pending_teleport) {
        this.place(position, yawOf(participant.body_rotation));
      }
    }
    if (!this.own.placed) {
      const spawn = spawnOf(view);
      if (spawn) this.place(spawn, 0);
    }
    for (const [id, node] of this.avatars) if (!seen.has(id) && id !== ownId) node.removeFromParent();
    this.physics?.sync(view, this.built.nodes);
  }

  // Others move as fast as their body moved since the last view or pose that moved it.
  moveOther(node, position, yaw) {
    const now = performance.now();
    const last = node.userData.seen;
    const moved = last ? Math.hypot(position[0] - node.position.x, position[2] - node.position.z) : 0;
    if (!last || moved > 1e-4) node.userData.seen = { at: now, speed: last ? moved / Math.max(0.05, (now - last.at) / 1000) : 0 };
    node.position.fromArray(position);
    node.rotation.set(0, yaw, 0);
  }

  // The current presence poses of the others in the view's scene, by participant id: each
  // stands, faces and moves as its pose says until a newer one comes.
  showPoses(poses) {
    const ownId = this.view?.participant_id;
    for (const [id, node] of this.avatars) {
      if (id === ownId) continue;
      const pose = poses[id];
      const position = triple(pose?.body?.position, null);
      if (!pose || !position) {
        delete node.userData.pose;
        continue;
      }
      node.userData.pose = pose;
      this.moveOther(node, position, yawOf(pose.body.rotation));
    }
  }

  place(position, yaw) {
    this.own.position.fromArray(position);
    this.own.ground = position[1];
    this.own.grounded = true;
    this.own.vertical = 0;
    this.own.yaw = yaw;
    this.own.placed = true;
    this.moved = true;
  }

  ownAvatar() {
    const id = this.view?.participant_id;
    if (!id) return null;
    let node = this.avatars.get(id);
    if (!node) {
      node = avatarNode(true);
      node.name = `avatar:${id}`;
      this.avatars.set(id, node);
    }
    if (this.built && node.parent !== this.built.scene) this.built.scene.add(node);
    return node;
  }

  step(seconds, now) {
    if (!this.built) return;
    const held = this.held;
    const turn = (held.has("left") ? 1 : 0) - (held.has("right") ? 1 : 0);
    const ahead = (held.has("forward") ? 1 : 0) - (held.has("back") ? 1 : 0);
    if (turn) this.own.yaw += turn * turnSpeed * seconds;
    if (ahead) {
      const speed = (this.crouching ? crouchSpeed : this.sprinting ? runSpeed : walkSpeed) * ahead * seconds;
      this.own.position.x -= Math.sin(this.own.yaw) * speed;
      this.own.position.z -= Math.cos(this.own.yaw) * speed;
    }
    if (!this.own.grounded) {
      // A jump rises and falls back to the height the avatar stood at.
      this.own.vertical -= gravity * seconds;
      this.own.position.y += this.own.vertical * seconds;
      if (this.own.position.y <= this.own.ground) {
        this.own.position.y = this.own.ground;
        this.own.vertical = 0;
        this.own.grounded = true;
      }
      this.moved = true;
    }
    if (turn || ahead) this.moved = true;
    const node = this.ownAvatar();
    if (node && this.own.placed) {
      node.position.copy(this.own.position);
      node.rotation.set(0, this.own.yaw, 0);
      // The capsule stoops by shrinking; the avatar has its own crouching motions.
      node.scale.set(1, this.crouching && !node.userData.motion ? 0.65 : 1, 1);
      if (this.moved && now - this.lastSent >= presenceEveryMs) {
        this.moved = false;
        this.lastSent = now;
        this.onPresence(this.pose(ahead !== 0));
      }
    }
    this.animate(seconds, now, ahead !== 0);
    this.physics?.step(seconds, now);
    this.follow();
    this.renderer.render(this.built.scene, this.camera);
    this.frames += 1;
    this.element.dataset.frames = String(this.frames);
  }

  animate(seconds, now, walking) {
    const ownId = this.view?.participant_id;
    for (const [id, node] of this.avatars) {
      const motion = node.userData.motion;
      if (!motion || !node.parent) continue;
      if (id === ownId) {
        motion.update(seconds, { grounded: this.own.grounded !== false, vertical: this.own.vertical ?? 0, crouching: Boolean(this.crouching),
          speed: walking ? (this.crouching ? crouchSpeed : this.sprinting ? runSpeed : walkSpeed) : 0 });
      } else {
        // A body that has not moved for a while stands still.
        const seen = node.userData.seen;
        const pose = node.userData.pose;
        motion.update(seconds, { grounded: pose?.grounded !== false, vertical: isNumber(pose?.vertical_velocity) ? pose.vertical_velocity : 0,
          crouching: pose?.stance === "crouching", speed: seen && now - seen.at < 600 ? seen.speed : 0 });
      }
    }
  }

  // What a participant's avatar is drawn as and which motion it plays (the view's own by default).
  avatarState(id = this.view?.participant_id) {
    const motion = this.avatars.get(id)?.userData.motion;
    const action = motion?.current && motion.actions[motion.current];
    return { vrm: Boolean(motion), motion: action?.isRunning() ? motion.current : null };
  }

  // Behind and above the view's own avatar, looking at its head.
  follow() {
    const at = this.own.position;
    const back = new THREE.Vector3(Math.sin(this.own.yaw), 0, Math.cos(this.own.yaw)).multiplyScalar(4.5);
    this.camera.position.set(at.x + back.x, at.y + 2.6, at.z + back.z);
    this.camera.lookAt(at.x, at.y + 1.2, at.z);
  }

  pose(walking) {
    const p = this.own.position.toArray();
    const rotation = yawRotation(this.own.yaw);
    const head = this.crouching ? 1.0 : 1.55;
    return { body: { position: p, rotation }, head: { position: [p[0], p[1] + head, p[2]], rotation },
      stance: this.crouching ? "crouching" : "standing", sprinting: Boolean(walking && this.sprinting && !this.crouching),
      grounded: this.own.grounded !== false, vertical_velocity: this.own.vertical ?? 0 };
  }

  // Where an object or an avatar shows on the canvas, in client pixels.
  clientPointOf(position) {
    const projected = new THREE.Vector3(...position).project(this.camera);
    const box = this.canvas.getBoundingClientRect();
    return { x: box.left + ((projected.x + 1) / 2) * box.width, y: box.top + ((1 - projected.y) / 2) * box.height };
  }
}
