// Placing a prefab into a draft: the edit operations that insert a fresh copy of everything the
// prefab carries — its objects, the scene presets, gimmicks, Lua scripts, character templates,
// handouts and cut-ins they need, and its model LOD sets — as one edit batch, so that the draft's
// own checks judge the whole copy at once and undo takes it back in one step.
//
// The objects go into the scene on show: a scene preset the prefab carries for them is not placed
// (its overrides of the objects go with them), and what referred to it refers to the scene on
// show. Only a draft without scenes gets the carried scene presets as scenes of its own.
//
// A prefab can be placed any number of times, so every entry gets a new id and every reference
// inside the copy follows it; the custom event types its gimmicks raise and the session state keys
// they keep are renamed per placement too, so that two copies neither trigger nor count for each
// other (keys beginning "room." or "room:" are shared by the room on purpose and keep their names).

export const carriedCollections = ["scene_presets", "automations", "lua_scripts", "character_templates", "handouts", "cutins"];
const idPrefixes = { objects: "object", scene_presets: "scene", automations: "automation", lua_scripts: "lua", character_templates: "character", handouts: "handout", cutins: "cutin" };

// Texts meant for people: an id written there is prose, not a reference.
const proseKeys = new Set(["name", "text", "body", "title", "profile", "gm_note", "personal_note", "secret_profile"]);

const isObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);
const isStateAction = (value) => ["state.increment", "state.compare", "state.set"].includes(value?.type) &&
  (typeof value.scope !== "string" || value.scope === "session");
const keepsSharedName = (key) => key.startsWith("room.") || key.startsWith("room:");

// An object with what a scene's override of it changes folded in: each overriding component
// replaces the component of its name, every other member the member of its name.
export const withSceneOverrides = (object, override) => {
  if (!isObject(object) || !isObject(override)) return object;
  const out = structuredClone(object);
  for (const key of Object.keys(override).sort()) {
    if (key === "id") continue;
    if (key !== "components") out[key] = structuredClone(override[key]);
    else {
      if (!isObject(out.components)) out.components = {};
      if (isObject(override.components)) Object.assign(out.components, structuredClone(override.components));
    }
  }
  return out;
};

// Calls `literal(content)` for every quoted or long-bracket string of a Lua source and puts its
// answer (when it gives one) in the literal's place; comments are copied untouched.
export const rewriteLuaLiterals = (source, literal) => {
  const longOpener = (at) => {
    if (source[at] !== "[") return null;
    let equals = at + 1;
    while (source[equals] === "=") equals += 1;
    return source[equals] === "[" ? { length: equals - at + 1, closing: `]${"=".repeat(equals - at - 1)}]` } : null;
  };
  let out = "";
  let i = 0;
  while (i < source.length) {
    if (source.startsWith("--", i)) {
      const bracket = longOpener(i + 2);
      let end = bracket ? source.indexOf(bracket.closing, i + 2 + bracket.length) : source.indexOf("\n", i + 2);
      end = end < 0 ? source.length : end + (bracket ? bracket.closing.length : 0);
      out += source.slice(i, end);
      i = end;
      continue;
    }
    const quote = source[i];
    if (quote === "\"" || quote === "'") {
      let j = i + 1;
      while (j < source.length && source[j] !== quote) j += source[j] === "\\" ? 2 : 1;
      if (j >= source.length) return out + source.slice(i);
      const content = source.slice(i + 1, j);
      out += quote + (literal(content) ?? content) + quote;
      i = j + 1;
      continue;
    }
    const bracket = longOpener(i);
    if (bracket) {
      const close = source.indexOf(bracket.closing, i + bracket.length);
      if (close >= 0) {
        const content = source.slice(i + bracket.length, close);
        out += source.slice(i, i + bracket.length) + (literal(content) ?? content) + bracket.closing;
        i = close + bracket.closing.length;
        continue;
      }
    }
    out += source[i];
    i += 1;
  }
  return out;
};

// The custom event types and session state keys the prefab's content uses.
const collectRenamed = (value, events, keys) => {
  if (Array.isArray(value)) for (const child of value) collectRenamed(child, events, keys);
  else if (isObject(value)) {
    if (typeof value.type === "string" && value.type.length > 7 && value.type.startsWith("custom.")) events.add(value.type);
    if (isStateAction(value) && typeof value.key === "string" && !keepsSharedName(value.key)) keys.add(value.key);
    for (const child of Object.values(value)) collectRenamed(child, events, keys);
  }
};

// A copy of one entry with ids, event types and state keys renamed. `ids` renames any string
// and member name that is an id of the prefab; `texts` (event types and state keys) renames the
// values of `type` and of a state action's `key`; Lua sources have both renamed in their literals.
const rewritten = (value, ids, texts) => {
  if (typeof value === "string") return ids.get(value) ?? value;
  if (Array.isArray(value)) return value.map((child) => rewritten(child, ids, texts));
  if (!isObject(value)) return value;
  const out = {};
  for (const [name, child] of Object.entries(value)) {
    let next;
    if (proseKeys.has(name)) next = structuredClone(child);
    else if (name === "source" && typeof child === "string")
      next = rewriteLuaLiterals(child, (literal) => ids.get(literal) ?? texts.get(literal));
    else if ((name === "type" || (name === "key" && isStateAction(value))) && typeof child === "string")
      next = texts.get(child) ?? child;
    else next = rewritten(child, ids, texts);
    out[ids.get(name) ?? name] = next;
  }
  return out;
};

// `target` is the draft's document, `sceneId` the scene on show (every object is put there; with
// no scene on show, those that belong to no scene the prefab carries belong to every scene), `newId()`
// a fresh short id text. Returns the operations, the ids of the placed objects and the ids of
// the placed scene presets.
export const prefabPlacement = (prefab, { target, sceneId, newId }) => {
  const source = prefab?.document ?? {};
  const objects = isObject(source.objects) ? source.objects : {};
  const prefabRoot = source.root_object_id;
  const rootId = target?.root_object_id ?? null;
  const tag = newId();
  const ids = new Map();
  if (typeof prefabRoot === "string") ids.set(prefabRoot, rootId);
  const freshId = (collection, old) => {
    const head = /^([a-z_]+)[._]/.exec(old)?.[1] ?? idPrefixes[collection];
    return `${head}.${newId()}`;
  };
  for (const id of Object.keys(objects)) if (id !== prefabRoot) ids.set(id, freshId("objects", id));
  for (const collection of carriedCollections)
    for (const id of Object.keys(isObject(source[collection]) ? source[collection] : {})) ids.set(id, freshId(collection, id));
  const presets = isObject(source.scene_presets) ? source.scene_presets : {};
  const intoShown = typeof sceneId === "string" && sceneId !== "";
  if (intoShown) for (const id of Object.keys(presets)) ids.set(id, sceneId);

  const events = new Set();
  const keys = new Set();
  for (const collection of carriedCollections) collectRenamed(source[collection] ?? {}, events, keys);
  const texts = new Map();
  for (const type of events) texts.set(type, `custom.${tag}.${type.slice("custom.".length)}`);
  for (const key of keys) texts.set(key, `${key}_${tag}`);

  // Objects, parents before children: the prefab's own root stays behind, so its children hang
  // below the draft's root.
  const operations = [];
  const placedObjects = [];
  const done = new Set();
  const place = (id) => {
    if (done.has(id) || id === prefabRoot) return;
    done.add(id);
    const parent = objects[id]?.parent_id;
    if (typeof parent === "string" && parent in objects) place(parent);
    const ownSceneId = objects[id]?.scene_id;
    const ownScene = typeof ownSceneId === "string" && isObject(presets[ownSceneId]);
    const carried = ownScene && intoShown ? withSceneOverrides(objects[id], presets[ownSceneId].object_overrides?.[id]) : objects[id];
    const object = rewritten(carried, ids, texts);
    object.id = ids.get(id);
    object.parent_id = typeof parent === "string" && ids.has(parent) ? ids.get(parent) : rootId;
    if (!ownScene) {
      if (sceneId) object.scene_id = sceneId;
      else delete object.scene_id;
    }
    operations.push({ type: "object.create", object });
    placedObjects.push(object.id);
  };
  for (const id of Object.keys(objects).sort()) place(id);

  // The carried scene presets come after every scene of the draft.
  const orders = Object.values(target?.scene_presets ?? {}).map((scene) => scene?.order).filter((order) => Number.isFinite(order));
  let nextOrder = Math.max(0, ...orders) + 1;
  const placedScenes = [];
  for (const collection of carriedCollections) {
    const entries = isObject(source[collection]) ? source[collection] : {};
    for (const id of Object.keys(entries).sort()) {
      if (collection === "scene_presets" && intoShown) continue;
      const entity = rewritten(entries[id], ids, texts);
      if (isObject(entity)) entity.id = ids.get(id);
      if (collection === "scene_presets" && isObject(entity)) {
        entity.order = nextOrder;
        nextOrder += 1;
        placedScenes.push(entity.id);
      }
      operations.push({ type: "collection.upsert", collection, entity });
    }
  }
  // A LOD set is keyed by its near model's asset: the draft's own set for that asset stays.
  for (const [base, levels] of Object.entries(isObject(source.model_lod_sets) ? source.model_lod_sets : {}))
    if (!isObject(target?.model_lod_sets) || !(base in target.model_lod_sets))
      operations.push({ type: "document.set_model_lod", base_asset_id: base, levels: structuredClone(levels) });
  return { operations, objects: placedObjects, scenes: placedScenes };
};
