// Placing a library scene into a draft. The native side plans the placement as a new scene of the
// draft: its objects, gimmicks and the rest under fresh ids, the scene ordered after the others.
// Placed as a new scene, the scene takes the name the person gave it. Placed into the scene on
// show, the new scene is left out: every reference to it names the scene on show instead, and
// each object takes along what the left-out scene's overrides changed of it.
import { rewriteLuaLiterals, withSceneOverrides } from "./prefab_placement.js";

const isObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);

// `plan` is the native side's answer; `sceneId` the scene on show to place into, or null for a
// new scene named `title` (null keeps the saved scene's own title).
export const libraryScenePlacement = (plan, { sceneId = null, title = null } = {}) => {
  const operations = Array.isArray(plan?.operations) ? plan.operations : [];
  const newScene = plan?.scene_id;
  const isNewScene = (operation) => operation?.type === "collection.upsert" && operation.collection === "scene_presets" &&
    operation.entity?.id === newScene;
  if (typeof newScene !== "string" || !sceneId) {
    return operations.map((operation) => (isNewScene(operation) && title !== null ? { ...operation, entity: { ...operation.entity, title } } : operation));
  }
  const renamed = (value, key) => {
    if (typeof value === "string") {
      if (value === newScene) return sceneId;
      return key === "source" ? rewriteLuaLiterals(value, (literal) => (literal === newScene ? sceneId : undefined)) : value;
    }
    if (Array.isArray(value)) return value.map((child) => renamed(child, key));
    if (!isObject(value)) return value;
    return Object.fromEntries(Object.entries(value).map(([name, child]) => [name === newScene ? sceneId : name, renamed(child, name)]));
  };
  const overrides = operations.find(isNewScene)?.entity?.object_overrides;
  return operations.filter((operation) => !isNewScene(operation)).map((operation) => {
    const placed = renamed(operation, "");
    if (placed.type === "object.create" && isObject(overrides)) placed.object = withSceneOverrides(placed.object, renamed(overrides[operation.object?.id], ""));
    return placed;
  });
};

// The titles of the draft's scenes, as the scene switcher shows them.
export const sceneTitles = (document) =>
  new Set(Object.entries(isObject(document?.scene_presets) ? document.scene_presets : {}).map(([id, scene]) => (typeof scene?.title === "string" ? scene.title : id)));

// `name`, else "name (2)", "name (3)" … : the first that no scene of the draft has.
export const distinctSceneName = (name, taken) => {
  if (!taken.has(name)) return name;
  for (let n = 2; ; n += 1) if (!taken.has(`${name} (${n})`)) return `${name} (${n})`;
};
