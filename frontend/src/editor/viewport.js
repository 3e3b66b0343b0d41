// The editor's 3D view: the draft's scene drawn by the shared scene code, an orbiting camera,
// a grid, selection by click and by rectangle (shift + drag), and the move/rotate/scale gizmo.
// It changes nothing itself: a finished gizmo drag is handed to `onTransform` as the node's
// new local transform, and the view shows whatever the draft says afterwards, drawn whole for a
// new document or scene, else only the objects an answer names.
import { THREE, ModelCache, PrimitiveBatches, buildScene, fitViewToElement, objectIdOf, pickLayer, refreshSceneObjects, transformOf } from "../scene/index.js";
import { OrbitControls, TransformControls } from "../scene/model_loader.js";
import { assetUrl } from "../native/shared.js";
import { h } from "../ui/dom.js";

// How long the view and the person's input stay still before its picture is smoothed, in ms.
const smoothAfter = 400;
const snapSteps = { translate: 0.25, rotate: THREE.MathUtils.degToRad(15), scale: 0.1 };
// A light added to the scene hangs this far above the ground.
const lightHeight = 3;

// The bounds of what an object itself shows (its geometry, model or marker), without its children.
const ownBounds = (node) => {
  const box = new THREE.Box3();
  for (const child of node.children) if (!child.userData.objectId) box.union(new THREE.Box3().setFromObject(child, true));
  return box;
};
// Whether two objects' bounds take up the same room: they overlap by more than a touch on every
// axis. Two flat things at one height (planes on the ground) meet too; a thing standing on
// another only touches it.
const touch = 0.01;
const overlap = (a, b, axis) => Math.min(a.max[axis], b.max[axis]) - Math.max(a.min[axis], b.min[axis]);
const flat = (box) => box.max.y - box.min.y < touch;
const meets = (a, b) => overlap(a, b, "x") > touch && overlap(a, b, "z") > touch &&
  (overlap(a, b, "y") > touch || (flat(a) && flat(b) && Math.abs(a.min.y - b.min.y) < touch));

// Whether two stored transforms are one (to rounding), and two objects alike but for theirs.
const sameTransform = (a, b) => ["position", "rotation", "scale"].every((key) =>
  Array.isArray(a?.[key]) && Array.isArray(b?.[key]) && a[key].length === b[key].length &&
  a[key].every((n, i) => typeof n === "number" && Math.abs(n - b[key][i]) < 1e-9));
const sameButTransform = (a, b) => JSON.stringify({ ...a, transform: null }) === JSON.stringify({ ...b, transform: null });

export class Viewport {
  // `onFirstFrame` runs once, after the first frame is drawn.
  constructor({ onSelect, onTransform, onFirstFrame }) {
    this.onSelect = onSelect;
    this.onTransform = onTransform;
    this.onFirstFrame = onFirstFrame;
    this.element = h("div", { class: "viewport", "data-testid": "viewport" });
    this.canvas = h("canvas", { class: "view-canvas" });
    this.band = h("div", { class: "selection-band", hidden: true });
    this.element.append(this.canvas, this.band);
    // A pointer the page did not see go down (a scripted one, a pen that left) cannot be
    // captured; the drag still works without the capture.
    const capture = this.canvas.setPointerCapture.bind(this.canvas);
    const release = this.canvas.releasePointerCapture.bind(this.canvas);
    this.canvas.setPointerCapture = (id) => { try { capture(id); } catch (_) { /* not capturable */ } };
    this.canvas.releasePointerCapture = (id) => { try { release(id); } catch (_) { /* not captured */ } };

    this.renderer = new THREE.WebGLRenderer({ canvas: this.canvas, antialias: true, preserveDrawingBuffer: true });
    this.renderer.setPixelRatio(1);
    this.camera = new THREE.PerspectiveCamera(50, 1, 0.05, 5000);
    this.camera.position.set(8, 7, 10);
    this.orbit = new OrbitControls(this.camera, this.canvas);
    this.orbit.enableDamping = false;
    this.gizmo = new TransformControls(this.camera, this.canvas);
    this.gizmo.addEventListener("dragging-changed", (event) => {
      this.orbit.enabled = !event.value;
      if (!event.value && this.gizmo.object) {
        const node = this.gizmo.object;
        const id = node.userData.objectId;
        // What the node shows now: the object as drawn, where the drag left it.
        this.carried = { id, object: this.document?.objects?.[id], transform: transformOf(node) };
        // A frame the drag's last moves asked for still draws them, while the command is on its
        // way (its time goes to writing files); any other frame waits for the answer's, which
        // then has the scene's picture ready where the answer leaves the object where it is.
        this.holdFrames(this.onTransform(id, this.carried.transform));
      }
      this.dragging = event.value;
      if (!event.value) this.dragEnded();
    });
    this.gizmo.addEventListener("change", () => {
      if (!this.preparing) this.requestFrame();
    });
    this.gizmo.addEventListener("objectChange", () => {
      this.picture.valid = false;
      if (this.gizmo.object) this.batches?.follow(this.gizmo.object);
    });
    this.orbit.addEventListener("change", () => this.requestFrame());
    this.models = new ModelCache(assetUrl);
    this.selection = [];
    this.frames = 0;
    this.built = null;
    this.revision = null;
    this.grid = new THREE.GridHelper(40, 40, "#5c7284", "#34485a");
    this.outlines = new THREE.Group();
    // The selection's outlines and the gizmo are drawn over a kept picture of the scene, so that
    // a change of the selection alone does not draw every object again.
    this.overlay = new THREE.Scene();
    this.overlay.add(this.outlines, this.gizmo.getHelper());
    this.picture = { quick: null, smooth: null, shown: null, valid: false, view: new THREE.Matrix4(), projection: new THREE.Matrix4() };
    this.blit = new THREE.Mesh(new THREE.PlaneGeometry(2, 2), new THREE.MeshBasicMaterial({ depthTest: false, depthWrite: false }));
    this.blit.position.z = -0.5;
    this.blit.frustumCulled = false;
    this.blitScene = new THREE.Scene().add(this.blit);
    this.blitCamera = new THREE.OrthographicCamera(-1, 1, 1, -1, 0, 1);
    this.pointer = null;
    this.lastInput = 0;
    for (const type of ["pointerdown", "keydown", "wheel"])
      window.addEventListener(type, () => { this.lastInput = performance.now(); }, { capture: true, passive: true });
    this.canvas.addEventListener("pointerdown", (event) => this.pointerDown(event));
    this.canvas.addEventListener("pointermove", (event) => this.pointerMove(event));
    this.canvas.addEventListener("pointerup", (event) => this.pointerUp(event));
    new ResizeObserver(() => this.resize()).observe(this.element);
  }

  resize() {
    fitViewToElement(this.element, this.renderer, this.canvas, this.camera);
    this.picture.valid = false;
    this.requestFrame();
  }

  // Draws the document's scene afresh; the camera, the gizmo mode and the selection stay.
  show(document, sceneId) {
    if (this.dragging) {
      this.waiting = { whole: true, document, sceneId };
      return;
    }
    this.waiting = null;
    this.carried = null;
    const built = buildScene(document, { sceneId, models: this.models, markers: true, background: "#1f2c37" });
    built.scene.add(this.grid);
    this.built = built;
    this.picture.valid = false;
    this.freeze(built.nodes.keys());
    this.batches = new PrimitiveBatches(built);
    this.document = document;
    this.afterLoads(built.loaded);
    this.select(this.selection.filter((id) => built.nodes.has(id)), false);
  }

  // Draws again the objects `ids` of the document shown (changed, added or removed); what a drag
  // holds is drawn once the drag is done.
  update(document, ids) {
    if (!this.built || this.document !== document) {
      this.show(document, this.built?.sceneId ?? null);
      return;
    }
    if (this.dragging) {
      if (!this.waiting?.whole) this.waiting = { ids: new Set([...(this.waiting?.ids ?? []), ...ids]) };
      return;
    }
    ids = this.notShownYet(document, ids);
    if (ids.length) {
      this.afterLoads(refreshSceneObjects(this.built, document, ids, { models: this.models, markers: true }));
      this.picture.valid = false;
      this.freeze(ids);
      this.batches.refresh(ids);
    }
    this.select(this.selection.filter((id) => this.built.nodes.has(id)), false);
  }

  // The objects of `ids` the view does not show as the document has them: all but the one a
  // drag left where the draft now has it, unchanged otherwise (its drawing is the drag's).
  notShownYet(document, ids) {
    const carried = this.carried;
    if (!carried || !ids.includes(carried.id)) return ids;
    this.carried = null;
    const now = document.objects?.[carried.id];
    const node = this.built.nodes.get(carried.id);
    const shown = now && carried.object && node && sameTransform(now.transform, carried.transform) &&
      sameTransform(transformOf(node), carried.transform) && sameButTransform(now, carried.object);
    return shown ? ids.filter((id) => id !== carried.id) : ids;
  }

  // The objects' nodes keep the matrices they were drawn with; only the one the gizmo carries
  // works its own out on every frame (three.js would otherwise do so for every node of the view).
  freeze(ids) {
    for (const id of ids) {
      const node = this.built.nodes.get(id);
      if (!node) continue;
      node.updateMatrix();
      node.matrixAutoUpdate = node === this.gizmo.object;
      for (const child of node.children)
        if (!child.userData?.objectId) child.traverse((part) => {
          part.updateMatrix();
          part.matrixAutoUpdate = false;
        });
    }
  }

  // Frames asked for until `sent` is settled are drawn once it is.
  holdFrames(sent) {
    this.held = (this.held ?? 0) + 1;
    Promise.resolve(sent).finally(() => {
      this.held -= 1;
      if (!this.held && this.frameWaiting) {
        this.frameWaiting = false;
        this.requestFrame();
      }
    });
  }

  afterLoads(loads) {
    const built = this.built;
    loads.then(() => {
      if (this.built === built) {
        this.picture.valid = false;
        this.refreshOutlines();
        this.requestFrame();
      }
    });
  }

  // The drawing a drag held back.
  dragEnded() {
    const waiting = this.waiting;
    this.waiting = null;
    // An object changed elsewhere while it was carried shows what it was before.
    if (waiting?.whole || waiting?.ids?.has(this.carried?.id)) this.carried = null;
    if (waiting?.whole) this.show(waiting.document, waiting.sceneId);
    else if (waiting?.ids) this.update(this.document, [...waiting.ids]);
  }

  visibleNodes() {
    const out = [];
    if (!this.built) return out;
    for (const [id, node] of this.built.nodes) {
      if (id === this.document?.root_object_id) continue;
      let shown = true;
      for (let at = node; at; at = at.parent) if (!at.visible) shown = false;
      if (shown) out.push([id, node]);
    }
    return out;
  }

  select(ids, announce = true) {
    this.selection = ids;
    const primary = ids.length ? this.built?.nodes.get(ids[ids.length - 1]) : null;
    const carried = this.gizmo.object;
    if (carried && carried !== primary) {
      carried.updateMatrix();
      carried.matrixAutoUpdate = false;
    }
    if (primary) {
      primary.matrixAutoUpdate = true;
      this.gizmo.attach(primary);
    } else this.gizmo.detach();
    this.refreshOutlines();
    this.requestFrame();
    if (announce) this.onSelect(ids);
  }

  refreshOutlines() {
    // An outline's lines are held by the renderer until they are let go.
    for (const outline of this.outlines.children) outline.geometry.dispose();
    this.outlines.clear();
    if (!this.built) return;
    for (const id of this.selection) {
      const node = this.built.nodes.get(id);
      if (!node) continue;
      const box = new THREE.Box3().setFromObject(node, true);
      if (box.isEmpty()) continue;
      this.outlines.add(new THREE.Box3Helper(box.expandByScalar(0.02), "#ffb347"));
    }
  }

  setMode(mode) {
    this.gizmo.setMode(mode);
    this.requestFrame();
  }
  setSnap(on) {
    this.gizmo.setTranslationSnap(on ? snapSteps.translate : null);
    this.gizmo.setRotationSnap(on ? snapSteps.rotate : null);
    this.gizmo.setScaleSnap(on ? snapSteps.scale : null);
  }

  // Frames the selection (or everything) in the camera.
  focus(ids) {
    if (!this.built) return;
    const box = new THREE.Box3();
    const chosen = ids?.length ? ids : [...this.built.nodes.keys()];
    for (const id of chosen) {
      const node = this.built.nodes.get(id);
      if (node) box.union(new THREE.Box3().setFromObject(node, true));
    }
    if (box.isEmpty()) return;
    const sphere = box.getBoundingSphere(new THREE.Sphere());
    const radius = Math.max(sphere.radius, 0.5);
    const direction = this.camera.position.clone().sub(this.orbit.target).normalize();
    if (direction.lengthSq() === 0) direction.set(1, 0.8, 1.2).normalize();
    const distance = radius / Math.sin(THREE.MathUtils.degToRad(this.camera.fov / 2)) * 1.1;
    this.orbit.target.copy(sphere.center);
    this.camera.position.copy(sphere.center).addScaledVector(direction, distance);
    this.camera.far = Math.max(5000, distance * 20);
    this.camera.updateProjectionMatrix();
    this.orbit.update();
    this.requestFrame();
  }

  // The point of the ground (y = 0) the view looks at: where the line of sight through the
  // middle of the view meets it, or below the orbit's centre when it meets it far away or not
  // at all.
  groundFocus() {
    const eye = this.camera.position;
    const sight = this.orbit.target.clone().sub(eye);
    if (sight.y < 0 && eye.y > 0) {
      const point = eye.clone().addScaledVector(sight, -eye.y / sight.y);
      if (point.distanceTo(eye) < 200) return point.setY(0);
    }
    return new THREE.Vector3(this.orbit.target.x, 0, this.orbit.target.z);
  }

  // Where a new object goes: at the ground point the view looks at, resting on the ground (a
  // light stands above it), or on the nearest spot around it where it meets nothing of the
  // scene on show, so that added objects don't pile up at one point. Its size is what the scene
  // code draws of it; a model not loaded yet counts as a cube of 1 m.
  groundSpot(object) {
    const drawn = buildScene({ objects: { [object.id]: { ...object, parent_id: null, scene_id: null, transform: null } } },
      { markers: true, models: { get: () => Promise.reject(new Error("not drawn here")) } });
    const shape = new THREE.Box3().setFromObject(drawn.nodes.get(object.id), true);
    if (shape.isEmpty()) shape.set(new THREE.Vector3(-0.5, 0, -0.5), new THREE.Vector3(0.5, 1, 0.5));
    // Bounds carry rounding noise (a plane turned flat reaches 3e-17 below its middle).
    const height = object.kind === "light" ? lightHeight : object.kind === "mesh" ? Math.round(-shape.min.y * 1e6) / 1e6 : 0;
    const others = this.visibleNodes().map(([, node]) => ownBounds(node)).filter((box) => !box.isEmpty());
    const snap = (n) => Math.round(n * 4) / 4;
    const focus = this.groundFocus();
    const size = shape.getSize(new THREE.Vector3());
    const step = Math.ceil((Math.max(size.x, size.z, 0.5) + 0.5) * 4) / 4;
    // A marker that reaches below the object's origin (an empty group's) is judged where it would rest.
    const lift = Math.max(0, -(height + shape.min.y));
    const at = (x, z) => shape.clone().translate(new THREE.Vector3(x, height + lift, z));
    const free = (box) => !others.some((other) => meets(box, other));
    for (let ring = 0; ring <= 8; ring += 1) {
      const spots = [];
      for (let i = -ring; i <= ring; i += 1)
        for (let j = -ring; j <= ring; j += 1) if (Math.max(Math.abs(i), Math.abs(j)) === ring) spots.push([i, j]);
      spots.sort((a, b) => a[0] ** 2 + a[1] ** 2 - (b[0] ** 2 + b[1] ** 2));
      for (const [i, j] of spots) {
        const x = snap(focus.x) + i * step, z = snap(focus.z) + j * step;
        if (free(at(x, z))) return [x, height, z];
      }
    }
    return [snap(focus.x), height, snap(focus.z)];
  }

  // Where a world point shows on the page, in client pixels.
  clientPointOf(world) {
    const rect = this.canvas.getBoundingClientRect();
    const p = world.clone().project(this.camera);
    return { x: rect.left + ((p.x + 1) / 2) * rect.width, y: rect.top + ((1 - p.y) / 2) * rect.height, depth: p.z };
  }

  pick(clientX, clientY) {
    if (!this.built) return null;
    const rect = this.canvas.getBoundingClientRect();
    const ndc = new THREE.Vector2(((clientX - rect.left) / rect.width) * 2 - 1, -((clientY - rect.top) / rect.height) * 2 + 1);
    const ray = new THREE.Raycaster();
    ray.layers.enable(pickLayer);
    ray.setFromCamera(ndc, this.camera);
    const targets = this.visibleNodes().map(([, node]) => node);
    for (const hit of ray.intersectObjects(targets, true)) {
      if (!hit.object.visible || hit.object.isLine) continue;
      const id = objectIdOf(hit.object);
      if (id && id !== this.document?.root_object_id) return id;
    }
    return null;
  }

  pointerDown(event) {
    if (event.button !== 0 || this.gizmo.axis) return;
    this.pointer = { x: event.clientX, y: event.clientY, band: event.shiftKey, additive: event.ctrlKey || event.metaKey };
    if (event.shiftKey) this.orbit.enabled = false;
  }
  pointerMove(event) {
    if (!this.pointer?.band) return;
    const rect = this.element.getBoundingClientRect();
    const x0 = Math.min(this.pointer.x, event.clientX), x1 = Math.max(this.pointer.x, event.clientX);
    const y0 = Math.min(this.pointer.y, event.clientY), y1 = Math.max(this.pointer.y, event.clientY);
    Object.assign(this.band.style, { left: `${x0 - rect.left}px`, top: `${y0 - rect.top}px`, width: `${x1 - x0}px`, height: `${y1 - y0}px` });
    this.band.hidden = false;
  }
  pointerUp(event) {
    const start = this.pointer;
    this.pointer = null;
    if (!start) return;
    this.orbit.enabled = true;
    this.band.hidden = true;
    const moved = Math.hypot(event.clientX - start.x, event.clientY - start.y);
    if (start.band && moved > 4) {
      const x0 = Math.min(start.x, event.clientX), x1 = Math.max(start.x, event.clientX);
      const y0 = Math.min(start.y, event.clientY), y1 = Math.max(start.y, event.clientY);
      const inside = [];
      for (const [id, node] of this.visibleNodes()) {
        const p = this.clientPointOf(node.getWorldPosition(new THREE.Vector3()));
        if (p.depth < 1 && p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1) inside.push(id);
      }
      this.select(start.additive ? [...new Set([...this.selection, ...inside])] : inside);
      return;
    }
    if (moved > 4) return; // an orbit, not a click
    const id = this.pick(event.clientX, event.clientY);
    if (start.additive && id) {
      this.select(this.selection.includes(id) ? this.selection.filter((s) => s !== id) : [...this.selection, id]);
    } else {
      this.select(id ? [id] : []);
    }
  }

  requestFrame() {
    if (this.held) {
      this.frameWaiting = true;
      return;
    }
    if (this.pending) return;
    this.pending = requestAnimationFrame(() => {
      this.pending = 0;
      this.draw();
    });
  }
  draw() {
    if (!this.built) return;
    this.refreshOutlines();
    this.camera.updateMatrixWorld();
    this.drawPicture();
    this.renderer.autoClear = false;
    this.renderer.render(this.overlay, this.camera);
    this.renderer.autoClear = true;
    this.frames += 1;
    // What the view shows, and since when: the frame count, the draft revision drawn (the
    // editor names it) and the times of the first and the latest frame.
    const at = String(performance.timeOrigin + performance.now());
    Object.assign(this.element.dataset, { frames: String(this.frames), frameAt: at });
    if (this.frames === 1) {
      this.element.dataset.firstFrameAt = at;
      // Once the first frame is on its way to the screen.
      setTimeout(() => {
        this.prepareSelection();
        this.onFirstFrame?.();
      }, 0);
    }
    if (this.revision !== null && this.element.dataset.drawnRevision !== String(this.revision))
      Object.assign(this.element.dataset, { drawnRevision: String(this.revision), drawnRevisionAt: at });
  }

  // What a first selection draws (the gizmo in each of its modes, an outline) drawn once into
  // one pixel of the canvas, which then shows again what it showed: a renderer without a
  // graphics card takes a while over making each program and handing over each shape the first
  // time, which would otherwise fall to the first click. Programs are made for what they draw
  // into, so this draws where a frame draws.
  prepareSelection() {
    const renderer = this.renderer;
    const carried = this.gizmo.object;
    const mode = this.gizmo.mode;
    // The bounds of an object without objects under it, as an outline takes them.
    for (const [id, node] of this.built?.nodes ?? []) {
      if (id === this.document?.root_object_id || node.children.some((child) => child.userData.objectId)) continue;
      new THREE.Box3().setFromObject(node, true);
      break;
    }
    const standIn = new THREE.Object3D();
    standIn.position.copy(this.orbit.target);
    const outline = new THREE.Box3Helper(new THREE.Box3().setFromCenterAndSize(this.orbit.target, new THREE.Vector3(1, 1, 1)), "#ffb347");
    this.preparing = true;
    this.overlay.add(standIn);
    this.outlines.add(outline);
    this.gizmo.attach(standIn);
    const scissor = renderer.getScissor(new THREE.Vector4());
    const scissorTest = renderer.getScissorTest();
    renderer.setScissor(0, 0, 1, 1);
    renderer.setScissorTest(true);
    renderer.autoClear = false;
    this.camera.updateMatrixWorld();
    for (const each of ["translate", "rotate", "scale"]) {
      this.gizmo.setMode(each);
      renderer.render(this.overlay, this.camera);
    }
    this.gizmo.setMode(mode);
    if (carried) this.gizmo.attach(carried);
    else this.gizmo.detach();
    // Its material stays, and with it the program the outlines share.
    this.outlines.remove(outline);
    outline.geometry.dispose();
    this.overlay.remove(standIn);
    this.preparing = false;
    // The pixel as the last frame left it.
    if (this.picture.shown) {
      this.blit.material.map = this.picture.shown.texture;
      renderer.autoClear = true;
      renderer.render(this.blitScene, this.blitCamera);
      renderer.autoClear = false;
      renderer.render(this.overlay, this.camera);
    }
    renderer.autoClear = true;
    renderer.setScissorTest(scissorTest);
    renderer.setScissor(scissor);
  }

  // The scene from the camera into the kept picture, when the scene or the camera changed since,
  // and the picture onto the canvas. A changed picture is drawn first without smoothing its
  // edges, which costs a renderer without a graphics card several times as much; the smooth
  // one follows once the view has been still for a moment.
  drawPicture() {
    const picture = this.picture;
    const size = this.renderer.getDrawingBufferSize(new THREE.Vector2());
    if (!picture.quick || picture.quick.width !== size.x || picture.quick.height !== size.y) {
      picture.quick?.dispose();
      picture.smooth?.dispose();
      // Kept as the canvas keeps its colours.
      picture.quick = new THREE.WebGLRenderTarget(size.x, size.y, { colorSpace: THREE.SRGBColorSpace });
      picture.smooth = new THREE.WebGLRenderTarget(size.x, size.y, { samples: 4, colorSpace: THREE.SRGBColorSpace });
      picture.valid = false;
    }
    if (!picture.valid || !picture.view.equals(this.camera.matrixWorldInverse) || !picture.projection.equals(this.camera.projectionMatrix)) {
      this.batches.cull(this.camera);
      this.drawSceneInto(picture.quick);
      picture.view.copy(this.camera.matrixWorldInverse);
      picture.projection.copy(this.camera.projectionMatrix);
      picture.valid = true;
      this.smoothLater();
    }
    this.blit.material.map = picture.shown.texture;
    this.renderer.render(this.blitScene, this.blitCamera);
  }
  drawSceneInto(target) {
    this.renderer.setRenderTarget(target);
    this.renderer.render(this.built.scene, this.camera);
    this.renderer.setRenderTarget(null);
    this.picture.shown = target;
  }
  // The smooth picture of what the quick one shows, when nothing has moved for a while, no
  // command is on its way and the person has not just pressed or typed (its drawing would keep
  // the answer to that waiting).
  smoothLater() {
    clearTimeout(this.smoothing);
    this.smoothing = setTimeout(() => {
      if (this.dragging || this.held || performance.now() - this.lastInput < smoothAfter) return this.smoothLater();
      const picture = this.picture;
      if (!this.built || !picture.valid || picture.shown !== picture.quick) return;
      this.drawSceneInto(picture.smooth);
      this.requestFrame();
    }, smoothAfter);
  }

  // The draft revision the view now shows, told by the editor.
  showRevision(revision) {
    this.revision = revision;
    this.requestFrame();
  }

  // The client point of a gizmo handle along an axis of the selected object, where a pointer
  // takes that handle.
  gizmoHandlePoint(axis) {
    const node = this.gizmo.object;
    if (!node) return null;
    const origin = node.getWorldPosition(new THREE.Vector3());
    const factor = origin.distanceTo(this.camera.position) * Math.min((1.9 * Math.tan((Math.PI * this.camera.fov) / 360)) / this.camera.zoom, 7);
    const along = new THREE.Vector3(axis === "X" ? 1 : 0, axis === "Y" ? 1 : 0, axis === "Z" ? 1 : 0);
    return this.clientPointOf(origin.addScaledVector(along, factor * (this.gizmo.size / 4) * 0.45));
  }
}
