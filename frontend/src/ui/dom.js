// Small DOM helpers: elements from a tag, attributes and children, and Lucide icons.
import { Box, Circle, Copy, Crosshair, Cylinder, Download, Folder, FolderOpen, Focus, Group, Image, Lightbulb, Move,
  Music, Package, Pencil, Plus, Redo2, RefreshCw, RotateCw, Scaling, Square, Trash2, Undo2, Upload, MapPin,
  CheckCircle2, AlertTriangle, Magnet, Minus, Play, X, ArrowUp, ArrowDown, FlaskConical, Layers, Eye, EyeOff } from "lucide-static";

const icons = { Box, Circle, Copy, Crosshair, Cylinder, Download, Folder, FolderOpen, Focus, Group, Image, Lightbulb, Move,
  Music, Package, Pencil, Plus, Redo2, RefreshCw, RotateCw, Scaling, Square, Trash2, Undo2, Upload, MapPin,
  CheckCircle2, AlertTriangle, Magnet, Minus, Play, X, ArrowUp, ArrowDown, FlaskConical, Layers, Eye, EyeOff };

// Each icon is read from its text once; every use is a copy of that.
const svgParser = new DOMParser();
const readIcons = new Map();
export const icon = (name) => {
  let read = readIcons.get(name);
  if (!read) {
    const parsed = svgParser.parseFromString(icons[name], "image/svg+xml").documentElement;
    parsed.setAttribute("width", "16");
    parsed.setAttribute("height", "16");
    parsed.setAttribute("aria-hidden", "true");
    parsed.classList.add("icon");
    read = document.importNode(parsed, true);
    readIcons.set(name, read);
  }
  return read.cloneNode(true);
};

export const h = (tag, attributes = {}, ...children) => {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes ?? {})) {
    if (value === null || value === undefined || value === false) continue;
    if (key === "class") node.className = value;
    else if (key === "dataset") Object.assign(node.dataset, value);
    else if (key.startsWith("on")) node.addEventListener(key.slice(2), value);
    else if (key === "value" || key === "checked") node[key] = value;
    else node.setAttribute(key, value === true ? "" : value);
  }
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
};

// A button with an icon and its label (shown, or as the tooltip for icon-only buttons).
export const button = (label, onclick, { iconName, primary, quiet, title, disabled, id, danger } = {}) =>
  h("button", { type: "button", class: [primary && "primary", quiet && "quiet", danger && "danger", iconName && !label && "icon-only"].filter(Boolean).join(" ") || null,
    onclick, title: title ?? (label || null), "aria-label": title ?? label, disabled, id },
    iconName ? icon(iconName) : null, label ? h("span", {}, label) : null);

export const newOperationId = () => (crypto.randomUUID ? crypto.randomUUID() : `${Date.now()}-${Math.random().toString(16).slice(2)}`);

// A field or a label too narrow for its text shows the whole text as its tooltip, while it is
// too narrow; a tooltip the page gave an element itself stays.
const measure = document.createElement("canvas").getContext("2d");
const clippedText = (element) => {
  if (element instanceof HTMLSelectElement) {
    const text = element.selectedOptions[0]?.textContent ?? "";
    measure.font = getComputedStyle(element).font;
    // The arrow of the choice takes about two characters' room.
    return measure.measureText(text).width > element.clientWidth - 24 ? text : null;
  }
  if (element instanceof HTMLInputElement) return ["text", "search", "email", "url", "number"].includes(element.type) && element.scrollWidth > element.clientWidth ? element.value : null;
  if (element instanceof HTMLTextAreaElement || element.childElementCount > 0) return null;
  return element.scrollWidth > element.clientWidth ? element.textContent : null;
};
export const showClippedTextOnHover = (root) =>
  root.addEventListener("mouseover", (event) => {
    const element = event.target;
    if (!(element instanceof HTMLElement)) return;
    const ours = element.dataset.clippedTitle !== undefined;
    if (element.hasAttribute("title") && !ours) return;
    const text = clippedText(element);
    if (text) {
      element.title = text;
      element.dataset.clippedTitle = "";
    } else if (ours) {
      element.removeAttribute("title");
      delete element.dataset.clippedTitle;
    }
  });
