// Bounds of drawn objects and the arrangement of objects (align, distribute, ground), measured
// on the drawn scene; the capture page answers the moves as transform edits.
import { THREE } from "../scene/index.js";

export const boundsOf = (content) => {
  const box = new THREE.Box3();
  content.updateWorldMatrix(true, true);
  return box.setFromObject(content, true);
};

export const unionOf = (contents, ids) => {
  const box = new THREE.Box3();
  for (const id of ids) {
    const content = contents.get(id);
    if (content && content.parent.visible) box.union(boundsOf(content));
  }
  return box;
};

// Moves an object so that its world bounds shift by `delta`; the stored transform is local
// to its parent.
export const moveBy = (node, delta) => {
  const world = new THREE.Vector3();
  node.getWorldPosition(world).add(delta);
  node.parent.updateWorldMatrix(true, false);
  node.position.copy(node.parent.worldToLocal(world));
  node.updateMatrixWorld(true);
};

export const axisIndex = { x: "x", y: "y", z: "z" };

// The bounds an object is arranged by: those of its shapes, or for an object without any (a
// light, a spawn point, an empty group) the point where it stands.
const placeOf = (nodes, contents, id) => {
  const box = boundsOf(contents.get(id));
  if (!box.isEmpty()) return box;
  const point = nodes.get(id).getWorldPosition(new THREE.Vector3());
  return new THREE.Box3(point, point.clone());
};

export const arrange = (arrangement, nodes, contents) => {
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
