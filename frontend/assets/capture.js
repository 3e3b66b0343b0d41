// The capture window's page: draws the job's draft scene with three.js, arranges objects when
// the job asks for it, and hands the picture and what it measured back to the native side.
import * as THREE from "./three/three.module.js";
import { GLTFLoader } from "./three/GLTFLoader.js";
import { assetUrl, failureText, invoke } from "./native.js";

const params = new URLSearchParams(location.search);
const jobId = params.get("capture") ?? "";

const objectsOf = (document) => (document && typeof document.objects === "object" && document.objects) || {};
const isNumber = (n) => typeof n === "number" && Number.isFinite(n);
const triple = (v, fallback) =>
  Array.isArray(v) && v.length === 3 && v.every(isNumber) ? v : fallback;
const colorOf = (text, fallback) => {
  try {
    return new THREE.Color(typeof text === "string" ? text : fallback);
  } catch (_) {
    return new THREE.Color(fallback);
  }
};

const primitiveGeometry = (primitive) => {
  switch (primitive) {
    case "sphere": return new THREE.SphereGeometry(0.5, 48, 32);
    case "plane": return new THREE.PlaneGeometry(1, 1).rotateX(-Math.PI / 2);
    case "cylinder": return new THREE.CylinderGeometry(0.5, 0.5, 1, 40);
    case "cone": return new THREE.ConeGeometry(0.5, 1, 40);
    case "capsule": return new THREE.CapsuleGeometry(0.25, 0.5, 8, 24);
    case "torus": return new THREE.TorusGeometry(0.35, 0.15, 24, 48);
    default: return new THREE.BoxGeometry(1, 1, 1);
  }
};

const modelAssetId = (components) => {
  const model = components.model;
  if (typeof model === "string") return model;
  if (model && typeof model.asset_id === "string") return model.asset_id;
  if (components.geometry && typeof components.geometry.asset_id === "string") return components.geometry.asset_id;
  return null;
};

const applyTransform = (node, transform) => {
  const t = transform || {};
  node.position.fromArray(triple(t.position, [0, 0, 0]));
  const r = Array.isArray(t.rotation) && t.rotation.length === 4 && t.rotation.every(isNumber) ? t.rotation : [0, 0, 0, 1];
  node.quaternion.set(r[0], r[1], r[2], r[3]);
  node.scale.fromArray(triple(t.scale, [1, 1, 1]));
};

const addLight = (node, light) => {
  const color = colorOf(light.color, "#ffffff");
  const intensity = isNumber(light.intensity) ? light.intensity : 1;
  let made;
  if (light.type === "point") made = new THREE.PointLight(color, intensity * 10, isNumber(light.range) ? light.range : 0);
  else if (light.type === "spot") made = new THREE.SpotLight(color, intensity * 10);
  else made = new THREE.DirectionalLight(color, intensity);
  node.add(made);
  if (made.target) {
    made.target.position.set(0, -1, -1);
    node.add(made.target);
  }
};

// The document's objects as a node tree: each object a node with its transform, its own
// visuals in a child group so that its bounds leave its children out.
const buildScene = async (job, missing) => {
  const scene = new THREE.Scene();
  scene.background = new THREE.Color("#d8dee8");
  scene.add(new THREE.HemisphereLight("#ffffff", "#556070", 1.2));
  const objects = objectsOf(job.document);
  const sceneId = job.scene_id ?? job.document?.initial_scene_id ?? null;
  const nodes = new Map();
  const contents = new Map();
  const loader = new GLTFLoader();
  const loads = [];
  for (const [id, object] of Object.entries(objects)) {
    if (!object || typeof object !== "object") continue;
    const node = new THREE.Group();
    node.name = id;
    applyTransform(node, object.transform);
    const content = new THREE.Group();
    node.add(content);
    nodes.set(id, node);
    contents.set(id, content);
    const components = (object.components && typeof object.components === "object" && object.components) || {};
    const shown = !object.scene_id || !sceneId || object.scene_id === sceneId;
    const visible = components.visibility?.render_enabled !== false && shown;
    node.visible = shown;
    if (object.kind === "light" && components.light) addLight(node, components.light);
    if (object.kind !== "mesh" || !visible) continue;
    const material = new THREE.MeshStandardMaterial({
      color: colorOf(components.material?.parameters?.base_color, "#b0b0b0"),
      roughness: 0.8,
      metalness: 0.05,
    });
    const asset = modelAssetId(components);
    if (asset) {
      loads.push(
        loader.loadAsync(assetUrl(asset)).then(
          (gltf) => content.add(gltf.scene),
          () => missing.push(asset),
        ),
      );
    } else if (components.geometry) {
      const mesh = new THREE.Mesh(primitiveGeometry(components.geometry.primitive), material);
      mesh.scale.fromArray(triple(components.geometry.size, [1, 1, 1]).map((n) => n || 1));
      content.add(mesh);
    }
  }
  for (const [id, node] of nodes) {
    const parent = objects[id].parent_id;
    (nodes.get(parent) ?? scene).add(node);
  }
  await Promise.all(loads);
  scene.updateMatrixWorld(true);
  return { scene, nodes, contents };
};

const boundsOf = (content) => {
  const box = new THREE.Box3();
  content.updateWorldMatrix(true, true);
  return box.setFromObject(content, true);
};

const unionOf = (contents, ids) => {
  const box = new THREE.Box3();
  for (const id of ids) {
    const content = contents.get(id);
    if (content && content.parent.visible) box.union(boundsOf(content));
  }
  return box;
};

// Moves an object so that its world bounds shift by `delta`; the stored transform is local
// to its parent.
const moveBy = (node, delta) => {
  const world = new THREE.Vector3();
  node.getWorldPosition(world).add(delta);
  node.parent.updateWorldMatrix(true, false);
  node.position.copy(node.parent.worldToLocal(world));
  node.updateMatrixWorld(true);
};

const axisIndex = { x: "x", y: "y", z: "z" };

// The bounds an object is arranged by: those of its shapes, or for an object without any (a
// light, a spawn point, an empty group) the point where it stands.
const placeOf = (nodes, contents, id) => {
  const box = boundsOf(contents.get(id));
  if (!box.isEmpty()) return box;
  const point = nodes.get(id).getWorldPosition(new THREE.Vector3());
  return new THREE.Box3(point, point.clone());
};

const arrange = (arrangement, nodes, contents) => {
  const ids = arrangement.object_ids.filter((id) => contents.has(id));
  if (ids.length === 0) throw new Error("配置できる物体がありません。位置を持つ物体を指定してください。");
  const moves = new Map();
  const shift = (id, axis, amount) => {
    if (Math.abs(amount) < 1e-9) return;
    const delta = new THREE.Vector3();
    delta[axis] = amount;
    moveBy(nodes.get(id), delta);
    moves.set(id, true);
  };
  if (arrangement.mode === "align") {
    const axis = axisIndex[arrangement.axis];
    const boxes = ids.map((id) => placeOf(nodes, contents, id));
    const pick = (box) =>
      arrangement.anchor === "min" ? box.min[axis] : arrangement.anchor === "max" ? box.max[axis] : (box.min[axis] + box.max[axis]) / 2;
    const values = boxes.map(pick);
    const goal = arrangement.anchor === "min" ? Math.min(...values) : arrangement.anchor === "max" ? Math.max(...values)
      : values.reduce((a, b) => a + b, 0) / values.length;
    ids.forEach((id, i) => shift(id, axis, goal - values[i]));
  } else if (arrangement.mode === "distribute") {
    const axis = axisIndex[arrangement.axis];
    const centres = ids.map((id) => {
      const box = placeOf(nodes, contents, id);
      return { id, centre: (box.min[axis] + box.max[axis]) / 2 };
    });
    centres.sort((a, b) => a.centre - b.centre);
    const first = centres[0].centre;
    const step = (centres[centres.length - 1].centre - first) / (centres.length - 1);
    centres.forEach((entry, i) => shift(entry.id, axis, first + step * i - entry.centre));
  } else {
    const surfaceIds = arrangement.surface_object_ids ?? [...contents.keys()].filter((id) => !ids.includes(id));
    for (const id of ids) {
      const box = placeOf(nodes, contents, id);
      let top = null;
      for (const surfaceId of surfaceIds) {
        const content = contents.get(surfaceId);
        if (!content || !content.parent.visible) continue;
        const surface = boundsOf(content);
        if (surface.isEmpty()) continue;
        const overlaps = surface.min.x <= box.max.x && surface.max.x >= box.min.x && surface.min.z <= box.max.z && surface.max.z >= box.min.z;
        if (overlaps && surface.max.y <= box.min.y + 1e-6 + (box.max.y - box.min.y) / 2 && (top === null || surface.max.y > top)) top = surface.max.y;
      }
      if (top !== null) shift(id, "y", top - box.min.y);
    }
  }
  return [...moves.keys()].map((id) => {
    const node = nodes.get(id);
    return {
      type: "object.set_transform",
      target_object_id: id,
      transform: {
        position: node.position.toArray(),
        rotation: node.quaternion.toArray(),
        scale: node.scale.toArray(),
      },
    };
  });
};

const viewDirections = {
  top: new THREE.Vector3(0, 1, 0.0001),
  front: new THREE.Vector3(0, 0, 1),
  right: new THREE.Vector3(1, 0, 0),
  free: new THREE.Vector3(1, 0.8, 1.2),
};

// The camera of the request, framing the scene or the selection unless it fixes its place.
const makeCamera = (request, job, contents) => {
  const aspect = job.width / job.height;
  const projection = request.projection ?? "perspective";
  const fov = request.fov ?? 50;
  let position;
  let target;
  let extent;
  if (request.position && request.target && !request.fit) {
    position = new THREE.Vector3().fromArray(request.position);
    target = new THREE.Vector3().fromArray(request.target);
    extent = position.distanceTo(target) * Math.tan(THREE.MathUtils.degToRad(fov) / 2) * 2;
  } else {
    const ids = request.fit === "selection" ? request.object_ids : [...contents.keys()];
    const box = unionOf(contents, ids);
    if (box.isEmpty()) box.set(new THREE.Vector3(-1, -1, -1), new THREE.Vector3(1, 1, 1));
    const sphere = box.getBoundingSphere(new THREE.Sphere());
    const radius = Math.max(sphere.radius, 0.5);
    target = sphere.center.clone();
    const direction = (viewDirections[request.view ?? "free"] ?? viewDirections.free).clone().normalize();
    const halfAngle = THREE.MathUtils.degToRad(fov) / 2;
    const distance = (radius / Math.sin(Math.min(halfAngle, halfAngle * aspect))) * 1.05;
    position = target.clone().addScaledVector(direction, distance);
    extent = radius * 2.1;
  }
  let camera;
  const far = Math.max(position.distanceTo(target) * 10, 1000);
  if (projection === "orthographic") {
    const size = request.orthographic_size ?? extent;
    camera = new THREE.OrthographicCamera((-size * aspect) / 2, (size * aspect) / 2, size / 2, -size / 2, 0.01, far);
  } else {
    camera = new THREE.PerspectiveCamera(fov, aspect, Math.max(0.01, far / 100000), far);
  }
  camera.position.copy(position);
  if (request.view === "top" && !(request.position && !request.fit)) camera.up.set(0, 0, -1);
  camera.lookAt(target);
  camera.updateMatrixWorld(true);
  const used = { projection, view: request.view ?? "free", position: position.toArray(), target: target.toArray(), fov };
  if (projection === "orthographic") used.orthographic_size = camera.top * 2;
  if (request.fit) used.fit = request.fit;
  if (request.object_ids) used.object_ids = request.object_ids;
  return { camera, used };
};

const capture = async () => {
  const job = await invoke("desktop_capture_request");
  const missing = [];
  const { scene, nodes, contents } = await buildScene(job, missing);
  const operations = job.arrangement ? arrange(job.arrangement, nodes, contents) : null;
  scene.updateMatrixWorld(true);
  const { camera, used } = makeCamera(job.camera ?? {}, job, contents);

  const canvas = document.createElement("canvas");
  canvas.width = job.width;
  canvas.height = job.height;
  document.body.append(canvas);
  const renderer = new THREE.WebGLRenderer({ canvas, antialias: true, preserveDrawingBuffer: true });
  renderer.setPixelRatio(1);
  renderer.setSize(job.width, job.height, false);
  renderer.render(scene, camera);
  const png = canvas.toDataURL("image/png").split(",")[1] ?? "";

  // The measured bounds of the objects the job names (framed or arranged), so that the
  // metadata stays small whatever the size of the world.
  const named = new Set([
    ...(job.camera?.object_ids ?? []),
    ...(job.arrangement?.object_ids ?? []),
    ...(job.arrangement?.surface_object_ids ?? []),
  ]);
  const bounds = {};
  for (const id of named) {
    const content = contents.get(id);
    const box = content ? boundsOf(content) : null;
    if (box && !box.isEmpty()) bounds[id] = { min: box.min.toArray(), max: box.max.toArray() };
  }
  const metadata = {
    scene_id: job.scene_id ?? job.document?.initial_scene_id ?? null,
    camera: used,
    object_bounds: bounds,
    missing_asset_ids: missing,
    renderer: "three.js " + THREE.REVISION,
  };
  if (operations) metadata.arrangement_operations = operations;
  return { pngBase64: png, metadata };
};

try {
  const { pngBase64, metadata } = await capture();
  await invoke("desktop_capture_complete", { jobId, pngBase64, metadata });
} catch (failure) {
  try {
    await invoke("desktop_capture_complete", { jobId, error: failureText(failure?.message ?? failure) });
  } catch (_) {
    // Nothing more to tell: the runner gives the job up on its own.
  }
}
