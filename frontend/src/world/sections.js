// The world's collections beyond its objects, one section each. A section registers itself
// here with its label and place in the strip, and is made the first time it is opened:
//   registerSection({ key, label, order, create(context) → { element, show(document, draft) } })
// `context` is the editor's frame for sections (see WorldSections): the draft session, the
// collection edits, the document schema, the scene shown, and `act` for one user action.
const registered = [];

export const registerSection = (section) => {
  if (registered.some((s) => s.key === section.key)) throw new Error(`section ${section.key} is registered twice`);
  registered.push(section);
  registered.sort((a, b) => a.order - b.order);
};

export const worldSections = () => [...registered];
