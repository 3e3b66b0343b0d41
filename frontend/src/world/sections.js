// The world's collections beyond its objects, one section each. A section registers itself
// here with its label and place in the strip, and is made the first time it is opened:
//   registerSection({ key, label, order, collection?, create(context) → { element, show(document, draft), reveal?(id) } })
// `context` is the editor's frame for sections (see WorldSections): the draft session, the
// collection edits, the document schema, the scene shown, and `act` for one user action.
// A section that names its `collection` and can `reveal` an entry is where links to that
// collection's entries lead (a gimmick's script, the gimmicks that use a script).
const registered = [];

export const registerSection = (section) => {
  if (registered.some((s) => s.key === section.key)) throw new Error(`section ${section.key} is registered twice`);
  registered.push(section);
  registered.sort((a, b) => a.order - b.order);
};

export const worldSections = () => [...registered];

let revealer = null;
// The frame that opens sections sets how an entry is revealed.
export const setRevealer = (handler) => {
  revealer = handler;
};
export const revealable = (collection) => registered.some((s) => s.collection === collection);
export const revealEntry = (collection, id) => revealer?.(collection, id);
