// Draws a world document's scene with three.js: primitives, GLB/VRM models, lights, and (for
// the editor) markers for objects that have nothing to draw. The capture page, the editor and
// the model thumbnails all draw through here, so a world looks the same in each.
import * as THREE from "./model_loader.js";
import { GLTFLoader } from "./model_loader.js";

export { THREE };

// The standard avatar and its motions, by name ("standard", "idle", "walk", …): the table paths
// the build gives them.
export const standardAvatarFiles = VORNAKEL_STANDARD_AVATAR;
export const standardAvatarUrl = standardAvatarFiles.standard;

// Sizes a view's renderer, canvas and perspective camera to the element that holds them.
export const fitViewToElement = (element, renderer, canvas, camera) => {
  const width = Math.max(1, element.clientWidth);
  const height = Math.max(1, element.clientHeight);
  renderer.setSize(width, height, false);
  canvas.style.width = `${width}px`;
  canvas.style.height = `${height}px`;
  camera.aspect = width / height;
  camera.updateProjectionMatrix();
};

export const objectsOf = (document) => (document && typeof document.objects === "object" && document.objects) || {};
export const isNumber = (n) => typeof n === "number" && Number.isFinite(n);
export const triple = (v, fallback) => (Array.isArray(v) && v.length === 3 && v.every(isNumber) ? v : fallback);
export const colorOf = (text, fallback) => {
  try {
    return new THREE.Color(typeof text === "string" ? text : fallback);
  } catch (_) {
    return new THREE.Color(fallback);
  }
};

// One geometry per primitive, shared by every object that draws it.
const geometries = new Map();
const primitiveKey = (primitive) => (["sphere", "plane", "cylinder", "cone", "capsule", "torus"].includes(primitive) ? primitive : "box");
export const primitiveGeometry = (primitive) => {
  const key = primitiveKey(primitive);
  let made = geometries.get(key);
  if (made) return made;
  switch (key) {
    case "sphere": made = new THREE.SphereGeometry(0.5, 48, 32); break;
    case "plane": made = new THREE.PlaneGeometry(1, 1).rotateX(-Math.PI / 2); break;
    case "cylinder": made = new THREE.CylinderGeometry(0.5, 0.5, 1, 40); break;
    case "cone": made = new THREE.ConeGeometry(0.5, 1, 40); break;
    case "capsule": made = new THREE.CapsuleGeometry(0.25, 0.5, 8, 24); break;
    case "torus": made = new THREE.TorusGeometry(0.35, 0.15, 24, 48); break;
    default: made = new THREE.BoxGeometry(1, 1, 1);
  }
  geometries.set(key, made);
  return made;
};

export const modelAssetId = (components) => {
  const model = components.model;
  if (typeof model === "string") return model;
  if (model && typeof model.asset_id === "string") return model.asset_id;
  if (components.geometry && typeof components.geometry.asset_id === "string") return components.geometry.asset_id;
  return null;
};

export const applyTransform = (node, transform) => {
  const t = transform || {};
  node.position.fromArray(triple(t.position, [0, 0, 0]));
  const r = Array.isArray(t.rotation) && t.rotation.length === 4 && t.rotation.every(isNumber) ? t.rotation : [0, 0, 0, 1];
  node.quaternion.set(r[0], r[1], r[2], r[3]);
  node.scale.fromArray(triple(t.scale, [1, 1, 1]));
};

export const transformOf = (node) => ({
  position: node.position.toArray(),
  rotation: node.quaternion.toArray(),
  scale: node.scale.toArray(),
});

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

// Markers stand for objects the world shows nothing of (lights, spawn points, empty groups
// and the like), so that they can be seen and picked in the editor.
const markerMaterials = new Map();
const markerMaterial = (color) => {
  let made = markerMaterials.get(color);
  if (!made) {
    made = new THREE.MeshBasicMaterial({ color, wireframe: true, depthTest: true });
    markerMaterials.set(color, made);
  }
  return made;
};
const markerShapes = {
  light: () => new THREE.Mesh(new THREE.OctahedronGeometry(0.25), markerMaterial("#ffd25a")),
  spawn: () => new THREE.Mesh(new THREE.ConeGeometry(0.3, 0.6, 12).translate(0, 0.3, 0), markerMaterial("#5ad27a")),
  // A character stands where its object is: a figure of a person's height.
  character_entity: () => new THREE.Mesh(new THREE.CapsuleGeometry(0.25, 1.1, 4, 12).translate(0, 0.8, 0), markerMaterial("#c98cf0")),
  other: () => new THREE.Mesh(new THREE.BoxGeometry(0.3, 0.3, 0.3), markerMaterial("#8fa3b8")),
  // An area shows the room it takes.
  trigger: (components) => {
    const size = components?.collision?.size;
    const [x, y, z] = Array.isArray(size) && size.length === 3 && size.every((n) => n > 0) ? size : [1, 1, 1];
    return new THREE.Mesh(new THREE.BoxGeometry(x, y, z), markerMaterial("#d27ad2"));
  },
};
const addMarker = (node, kind, components) => {
  const marker = (markerShapes[kind] ?? markerShapes.other)(components);
  marker.userData.marker = true;
  node.add(marker);
  return marker;
};

// Models by asset id: loaded once per page, each use drawing its own copy.
export class ModelCache {
  constructor(urlOf) {
    this.urlOf = urlOf;
    this.loader = new GLTFLoader();
    this.loads = new Map();
  }
  get(assetId) {
    let load = this.loads.get(assetId);
    if (!load) {
      load = this.loader.loadAsync(this.urlOf(assetId));
      this.loads.set(assetId, load);
      load.catch(() => this.loads.delete(assetId));
    }
    return load.then((gltf) => gltf.scene.clone(true));
  }
}

const surface = { roughness: 0.8, metalness: 0.05 };
const materials = new Map();
const materialOf = (color) => {
  let made = materials.get(color);
  if (!made) {
    made = new THREE.MeshStandardMaterial({ color: colorOf(color, "#b0b0b0"), ...surface });
    materials.set(color, made);
  }
  return made;
};

// One object's own drawing on its node: its transform, whether the scene shown holds it, its
// light, its marker and its visuals in a fresh content group (so that its bounds leave its
// children out). Loads of models go into `loads`.
const drawObject = (node, id, object, document, sceneId, options, loads) => {
  applyTransform(node, object.transform);
  node.updateMatrix();
  const content = new THREE.Group();
  node.add(content);
  const components = (object.components && typeof object.components === "object" && object.components) || {};
  const shown = !object.scene_id || !sceneId || object.scene_id === sceneId;
  const visible = components.visibility?.render_enabled !== false && shown;
  node.visible = shown;
  if (object.kind === "light" && components.light) addLight(node, components.light);
  const drawn = object.kind === "mesh" && visible && (modelAssetId(components) || components.geometry);
  if (options.markers && !drawn && id !== document.root_object_id) addMarker(node, object.kind, components);
  if (object.kind !== "mesh" || !visible) return content;
  const asset = modelAssetId(components);
  if (asset) {
    loads.push(
      options.models.get(asset).then(
        (model) => content.add(model),
        () => options.missing?.push(asset),
      ),
    );
  } else if (components.geometry) {
    const mesh = new THREE.Mesh(primitiveGeometry(components.geometry.primitive), materialOf(components.material?.parameters?.base_color));
    mesh.scale.fromArray(triple(components.geometry.size, [1, 1, 1]).map((n) => n || 1));
    mesh.userData.primitive = primitiveKey(components.geometry.primitive);
    content.add(mesh);
  }
  return content;
};

const objectNode = (id) => {
  const node = new THREE.Group();
  node.name = id;
  node.userData.objectId = id;
  return node;
};

// The document's objects as a node tree: each object a node with its transform, its own
// visuals in a child group so that its bounds leave its children out.
//   options.sceneId  the scene shown (else the document's initial scene)
//   options.models   a ModelCache
//   options.markers  draw markers for objects without geometry
//   options.missing  collects asset ids whose model did not load
export const buildScene = (document, options) => {
  const scene = new THREE.Scene();
  scene.background = new THREE.Color(options.background ?? "#d8dee8");
  scene.add(new THREE.HemisphereLight("#ffffff", "#556070", 1.2));
  const objects = objectsOf(document);
  const sceneId = options.sceneId ?? document?.initial_scene_id ?? null;
  const nodes = new Map();
  const contents = new Map();
  const loads = [];
  for (const [id, object] of Object.entries(objects)) {
    if (!object || typeof object !== "object") continue;
    const node = objectNode(id);
    nodes.set(id, node);
    contents.set(id, drawObject(node, id, object, document, sceneId, options, loads));
  }
  for (const [id, node] of nodes) {
    const parent = objects[id].parent_id;
    (nodes.get(parent) ?? scene).add(node);
  }
  scene.updateMatrixWorld(true);
  return { scene, nodes, contents, sceneId, loaded: Promise.all(loads) };
};

// Brings a built scene up to the document for the objects `ids` only (changed, added or
// removed): each keeps its node, so what holds on to it (a gizmo) stays, and gets its own drawing
// anew; a node whose parent changed moves under its new parent. The loads of models it started
// are given back.
export const refreshSceneObjects = (built, document, ids, options) => {
  const objects = objectsOf(document);
  const loads = [];
  const touched = [];
  for (const id of ids) {
    const object = objects[id];
    let node = built.nodes.get(id);
    if (!object || typeof object !== "object") {
      if (node) {
        node.removeFromParent();
        built.nodes.delete(id);
        built.contents.delete(id);
      }
      continue;
    }
    if (!node) {
      node = objectNode(id);
      built.nodes.set(id, node);
    }
    // What the node draws of its own goes; the nodes of its child objects stay.
    for (const child of [...node.children]) if (!child.userData?.objectId) node.remove(child);
    built.contents.set(id, drawObject(node, id, object, document, built.sceneId, options, loads));
    touched.push(id);
  }
  for (const id of touched) {
    const node = built.nodes.get(id);
    const parent = built.nodes.get(objects[id].parent_id) ?? built.scene;
    if (node.parent !== parent) parent.add(node);
  }
  // Only what moved is placed again: the rest of the scene stands where it stood.
  for (const id of touched) built.nodes.get(id).updateMatrixWorld(true);
  return Promise.all(loads);
};

// The primitives of a built scene drawn with one instanced draw per shape, as a view of many
// objects needs: a draw per object costs more than drawing them. Each object keeps its own mesh
// for bounds and picking, moved to the layer `pickLayer` that cameras do not draw; its instance
// has the mesh's colour and place in the world. Before each frame `cull` hands the draw only the
// instances the camera can see. A node that moves (a gizmo carrying it) is followed by `follow`.
export const pickLayer = 1;
const instanced = new THREE.MeshStandardMaterial({ color: "#ffffff", ...surface });
const white = new THREE.Color(1, 1, 1);
const frustum = new THREE.Frustum();
const viewProjection = new THREE.Matrix4();
const sphere = new THREE.Sphere();

// The instances of one shape: their objects, and each one's matrix, colour and bounding sphere.
class ShapeInstances {
  constructor(geometry, group) {
    this.geometry = geometry;
    this.group = group;
    this.ids = [];
    this.matrices = new Float32Array(0);
    this.colors = new Float32Array(0);
    this.spheres = new Float32Array(0);
    this.mesh = null;
    if (!geometry.boundingSphere) geometry.computeBoundingSphere();
  }
  // Room for `count` instances, twice as much when it ran out.
  reserve(count) {
    if (count * 16 <= this.matrices.length) return;
    const capacity = Math.max(64, count * 2);
    const grown = (old, width) => {
      const made = new Float32Array(capacity * width);
      made.set(old);
      return made;
    };
    this.matrices = grown(this.matrices, 16);
    this.colors = grown(this.colors, 3);
    this.spheres = grown(this.spheres, 4);
    this.mesh?.removeFromParent();
    this.mesh?.dispose();
    this.mesh = new THREE.InstancedMesh(this.geometry, instanced, capacity);
    this.mesh.frustumCulled = false;
    this.mesh.instanceMatrix.setUsage(THREE.DynamicDrawUsage);
    this.mesh.setColorAt(0, white);
    this.mesh.count = 0;
    this.group.add(this.mesh);
  }
  set(index, matrix, color) {
    matrix.toArray(this.matrices, index * 16);
    if (color) color.toArray(this.colors, index * 3);
    const radius = this.geometry.boundingSphere.radius * matrix.getMaxScaleOnAxis();
    const at = this.geometry.boundingSphere.center;
    sphere.set(at, radius).applyMatrix4(matrix);
    this.spheres.set([sphere.center.x, sphere.center.y, sphere.center.z, radius], index * 4);
  }
  moveLast(to) {
    const last = this.ids.length - 1;
    this.matrices.copyWithin(to * 16, last * 16, last * 16 + 16);
    this.colors.copyWithin(to * 3, last * 3, last * 3 + 3);
    this.spheres.copyWithin(to * 4, last * 4, last * 4 + 4);
  }
  // The instances inside the frustum into the draw.
  fill(frustumOf) {
    if (!this.mesh) return;
    const drawn = this.mesh.instanceMatrix.array;
    const tints = this.mesh.instanceColor.array;
    let count = 0;
    for (let i = 0; i < this.ids.length; ++i) {
      sphere.center.set(this.spheres[i * 4], this.spheres[i * 4 + 1], this.spheres[i * 4 + 2]);
      sphere.radius = this.spheres[i * 4 + 3];
      if (!frustumOf.intersectsSphere(sphere)) continue;
      drawn.set(this.matrices.subarray(i * 16, i * 16 + 16), count * 16);
      tints.set(this.colors.subarray(i * 3, i * 3 + 3), count * 3);
      count += 1;
    }
    this.mesh.count = count;
    this.mesh.instanceMatrix.needsUpdate = true;
    this.mesh.instanceColor.needsUpdate = true;
  }
}

export class PrimitiveBatches {
  constructor(built) {
    this.built = built;
    this.group = new THREE.Group();
    this.shapes = new Map(); // primitive -> ShapeInstances
    this.placed = new Map(); // object id -> { shape, index }
    this.changed = true;
    this.seen = new THREE.Matrix4();
    built.scene.add(this.group);
    this.refresh([...built.nodes.keys()]);
  }

  // The objects `ids` (and those under them) as the built scene now has them.
  refresh(ids) {
    const seen = new Set();
    for (const id of ids) {
      const node = this.built.nodes.get(id);
      if (!node) {
        this.drop(id);
        continue;
      }
      node.traverse((at) => {
        const own = at.userData?.objectId;
        if (own && at === this.built.nodes.get(own) && !seen.has(own)) {
          seen.add(own);
          this.put(own);
        }
      });
    }
    this.changed = true;
  }

  // The instances of the objects under a node that moved, at their new places.
  follow(node) {
    node.updateMatrixWorld(true);
    node.traverse((at) => {
      const own = at.userData?.objectId;
      const placed = own && this.placed.get(own);
      if (placed) this.shapes.get(placed.shape).set(placed.index, this.meshOf(own).matrixWorld, null);
    });
    this.changed = true;
  }

  // Before a frame: what the camera sees of each shape, when it or the instances moved.
  cull(camera) {
    viewProjection.multiplyMatrices(camera.projectionMatrix, camera.matrixWorldInverse);
    if (!this.changed && viewProjection.equals(this.seen)) return;
    this.seen.copy(viewProjection);
    this.changed = false;
    frustum.setFromProjectionMatrix(viewProjection);
    for (const shape of this.shapes.values()) shape.fill(frustum);
  }

  meshOf(id) {
    return this.built.contents.get(id)?.children.find((child) => child.isMesh && child.userData.primitive);
  }

  put(id) {
    this.drop(id);
    const mesh = this.meshOf(id);
    if (!mesh) return;
    mesh.layers.set(pickLayer);
    // A node in a scene not shown hides what lies under it.
    for (let at = this.built.nodes.get(id); at; at = at.parent) if (!at.visible) return;
    let shape = this.shapes.get(mesh.userData.primitive);
    if (!shape) this.shapes.set(mesh.userData.primitive, (shape = new ShapeInstances(mesh.geometry, this.group)));
    const index = shape.ids.length;
    shape.reserve(index + 1);
    shape.ids.push(id);
    shape.set(index, mesh.matrixWorld, mesh.material.color);
    this.placed.set(id, { shape: mesh.userData.primitive, index });
  }

  drop(id) {
    const placed = this.placed.get(id);
    if (!placed) return;
    this.placed.delete(id);
    const shape = this.shapes.get(placed.shape);
    const last = shape.ids.length - 1;
    // The last instance takes the place of the one that goes.
    if (placed.index !== last) {
      const moved = shape.ids[last];
      shape.moveLast(placed.index);
      shape.ids[placed.index] = moved;
      this.placed.get(moved).index = placed.index;
    }
    shape.ids.pop();
  }
}

// The object a picked three.js node belongs to: the nearest ancestor that carries an id.
export const objectIdOf = (node) => {
  for (let at = node; at; at = at.parent) if (at.userData?.objectId) return at.userData.objectId;
  return null;
};
