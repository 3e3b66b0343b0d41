// The capture window's page: draws the job's draft scene, arranges objects when the job asks
// for it, and hands the picture and what it measured back to the native side.
import { THREE, ModelCache, buildScene } from "../scene/index.js";
import { assetUrl, failureText } from "../native/shared.js";
import { captureComplete, captureRequest } from "../native/adapter.js";
import { arrange, boundsOf, unionOf } from "./arrange.js";

const params = new URLSearchParams(location.search);
const jobId = params.get("capture") ?? "";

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
  const job = await captureRequest();
  const missing = [];
  const { scene, nodes, contents, loaded } = buildScene(job.document, {
    sceneId: job.scene_id ?? null,
    models: new ModelCache(assetUrl),
    missing,
  });
  await loaded;
  scene.updateMatrixWorld(true);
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
  await captureComplete({ jobId, pngBase64, metadata });
} catch (failure) {
  try {
    await captureComplete({ jobId, error: failureText(failure?.message ?? failure) });
  } catch (_) {
    // Nothing more to tell: the runner gives the job up on its own.
  }
}
