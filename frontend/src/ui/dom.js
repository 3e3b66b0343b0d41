// Small DOM helpers: elements from a tag, attributes and children, and Lucide icons.
import { Box, Circle, Copy, Crosshair, Cylinder, Download, Folder, FolderOpen, Focus, Group, Image, Lightbulb, Move,
  Music, Package, Pencil, Plus, Redo2, RefreshCw, RotateCw, Scaling, Square, Trash2, Undo2, Upload, MapPin,
  CheckCircle2, AlertTriangle, Magnet, Minus, Play, X, Eye, EyeOff } from "lucide-static";

const icons = { Box, Circle, Copy, Crosshair, Cylinder, Download, Folder, FolderOpen, Focus, Group, Image, Lightbulb, Move,
  Music, Package, Pencil, Plus, Redo2, RefreshCw, RotateCw, Scaling, Square, Trash2, Undo2, Upload, MapPin,
  CheckCircle2, AlertTriangle, Magnet, Minus, Play, X, Eye, EyeOff };

const svgParser = new DOMParser();
export const icon = (name) => {
  const parsed = svgParser.parseFromString(icons[name], "image/svg+xml").documentElement;
  parsed.setAttribute("width", "16");
  parsed.setAttribute("height", "16");
  parsed.setAttribute("aria-hidden", "true");
  parsed.classList.add("icon");
  return document.importNode(parsed, true);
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
