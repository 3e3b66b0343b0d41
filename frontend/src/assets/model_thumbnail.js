// A small picture of a model asset, drawn once with the shared scene code and kept as a data
// address for the asset list.
import { THREE, ModelCache } from "../scene/index.js";

let renderer = null;
const pictures = new Map();

export const modelThumbnail = async (assetId, urlOf, size = 96) => {
  const key = `${assetId}:${size}`;
  if (pictures.has(key)) return pictures.get(key);
  const models = new ModelCache(urlOf);
  const model = await models.get(assetId);
  const scene = new THREE.Scene();
  scene.background = new THREE.Color("#d8dee8");
  scene.add(new THREE.HemisphereLight("#ffffff", "#556070", 1.4));
  scene.add(model);
  const box = new THREE.Box3().setFromObject(model, true);
  const sphere = box.isEmpty() ? new THREE.Sphere(new THREE.Vector3(), 1) : box.getBoundingSphere(new THREE.Sphere());
  const camera = new THREE.PerspectiveCamera(40, 1, 0.01, Math.max(100, sphere.radius * 20));
  const distance = Math.max(sphere.radius, 0.05) / Math.sin(THREE.MathUtils.degToRad(20)) * 1.05;
  camera.position.copy(sphere.center).add(new THREE.Vector3(1, 0.8, 1.2).normalize().multiplyScalar(distance));
  camera.lookAt(sphere.center);
  if (!renderer) {
    renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
    renderer.setPixelRatio(1);
  }
  renderer.setSize(size, size, false);
  renderer.render(scene, camera);
  const picture = renderer.domElement.toDataURL("image/png");
  pictures.set(key, picture);
  return picture;
};
