// The world document's exported schema, as the program embeds it: the forms take their choices
// (action kinds and their fields, audio channels, audience scopes, state scopes) and the ranges
// the schema states from it instead of keeping copies of their own.
let loading = null;

export const loadWorldSchema = () => {
  loading ??= fetch("/schema/world-document.json").then((reply) => {
    if (!reply.ok) throw `文書の定義を読めません（${reply.status}）。`;
    return reply.json();
  }).then((schema) => new WorldSchema(schema)).catch((failure) => {
    loading = null;
    throw failure;
  });
  return loading;
};

export class WorldSchema {
  constructor(schema) {
    this.schema = schema;
    this.defs = schema.$defs ?? {};
  }

  def(name) {
    return this.defs[name] ?? {};
  }

  // A property's own form with its reference followed and its null alternative left out.
  resolve(property) {
    let at = property ?? {};
    for (let hops = 0; hops < 8; hops++) {
      if (at.$ref) at = this.defs[at.$ref.replace("#/$defs/", "")] ?? {};
      else if (Array.isArray(at.anyOf)) at = at.anyOf.find((p) => p.type !== "null") ?? {};
      else break;
    }
    return at;
  }

  // The values an enumeration or a tagged union allows.
  choices(name) {
    const def = this.def(name);
    if (Array.isArray(def.enum)) return def.enum;
    if (Array.isArray(def.oneOf)) return def.oneOf.map((v) => v.properties?.[this.tagOf(v)]?.const ?? v.properties?.scope?.const).filter(Boolean);
    return [];
  }
  tagOf(variant) {
    return Object.entries(variant.properties ?? {}).find(([, p]) => p.const !== undefined)?.[0] ?? "type";
  }

  // Every action kind with its record's fields: { type: { fields: {name: property}, required } }.
  actionKinds() {
    const kinds = {};
    for (const variant of this.def("Action").oneOf ?? []) {
      const type = variant.properties?.type?.const;
      if (!type) continue;
      const record = this.resolve({ $ref: variant.$ref });
      kinds[type] = { fields: record.properties ?? {}, required: record.required ?? [] };
    }
    return kinds;
  }

  // The fields of a record of the schema, by its name.
  fields(name) {
    return this.def(name).properties ?? {};
  }

  // Numeric bounds a property states ({min, max, integer}).
  bounds(property) {
    const p = this.resolve(property);
    const types = Array.isArray(p.type) ? p.type : [p.type];
    return { min: p.minimum, max: p.maximum, integer: types.includes("integer"), description: p.description };
  }
}
