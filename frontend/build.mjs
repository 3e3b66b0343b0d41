// Bundles the front end into the files the program embeds: every module role becomes one
// file named after its role and the hash of its bytes, and the roles import each other by
// those names. Roles are built leaves first, so a file's hash covers the names it imports.
//
//   node build.mjs OUTPUT_DIR [NAME=TABLE_PATH ...]
// writes OUTPUT_DIR/site/... and OUTPUT_DIR/entries.txt (TABLE_PATH=FILE per line).
import { build } from "esbuild";
import { createHash } from "node:crypto";
import { mkdirSync, readFileSync, rmSync, writeFileSync, copyFileSync, renameSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const out = path.resolve(process.argv[2] ?? path.join(here, "dist"));
// NAME=TABLE_PATH arguments after the folder: the standard avatar and its motions, made by the
// program's own build tool and served from the embedded table under hashed names.
const standardAvatar = Object.fromEntries(
  process.argv.slice(3).map((arg) => [arg.slice(0, arg.indexOf("=")), arg.slice(arg.indexOf("=") + 1)]));
const site = path.join(out, "site");
const assets = path.join(site, "assets");
// A run that fails part way leaves no list behind, so the build cannot embed a stale one.
rmSync(path.join(out, "entries.txt"), { force: true });
rmSync(site, { recursive: true, force: true });
mkdirSync(assets, { recursive: true });

const source = (file) => path.join(here, "src", file);
// Leaves first: a role may import only roles above it.
const roles = [
  { key: "shared", name: "desktop", file: source("native/shared.js") },
  { key: "adapter", name: "adapter", file: source("native/adapter.js") },
  { key: "loader", name: "model-loader", file: source("scene/model_loader.js") },
  { key: "scene", name: "Scene", file: source("scene/index.js") },
  { key: "thumbnail", name: "model-thumbnail", file: source("assets/model_thumbnail.js") },
  { key: "capture", name: "capture", file: source("capture/main.js") },
  { key: "preview", name: "LocalTrial", file: source("preview/local_trial.js") },
  { key: "entry", name: "desktop", file: source("desktop/main.js") },
];

// Eight letters and digits of the SHA-256 of the bytes, in base32 like esbuild's own names.
const shortHash = (bytes) => {
  const digest = createHash("sha256").update(bytes).digest();
  const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  let bits = 0, value = 0, text = "";
  for (const byte of digest) {
    value = (value << 8) | byte;
    bits += 8;
    while (bits >= 5 && text.length < 8) {
      text += alphabet[(value >>> (bits - 5)) & 31];
      bits -= 5;
    }
    if (text.length === 8) break;
  }
  return text;
};

const written = new Map(); // role key -> file name under /assets/
const entries = [];
const emit = (tablePath, file) => entries.push(`${tablePath}=${file}`);

const roleBoundary = (current) => ({
  name: "role-boundary",
  setup(b) {
    b.onResolve({ filter: /.*/ }, (args) => {
      if (args.kind === "entry-point") return undefined;
      // three and the avatar loaders built on it are bundled once, in the loader role.
      if (args.path === "three" || args.path.startsWith("three/") || args.path.startsWith("@pixiv/three-vrm")) {
        if (current.key === "loader") return undefined;
        return { path: `./${written.get("loader")}`, external: true };
      }
      if (!args.path.startsWith(".")) return undefined;
      const target = path.resolve(args.resolveDir, args.path);
      const role = roles.find((r) => r.file === target);
      if (!role || role === current) return undefined;
      if (!written.has(role.key)) throw new Error(`${current.name} imports ${role.name}, which is built after it`);
      return { path: `./${written.get(role.key)}`, external: true };
    });
  },
});

for (const role of roles) {
  const result = await build({
    entryPoints: [role.file],
    bundle: true,
    format: "esm",
    target: "es2022",
    minify: true,
    legalComments: "eof",
    write: false,
    outdir: assets,
    plugins: [roleBoundary(role)],
    define: { VORNAKEL_STANDARD_AVATAR: JSON.stringify(standardAvatar) },
    logLevel: "warning",
  });
  const bytes = result.outputFiles[0].contents;
  const name = `${role.name}-${shortHash(bytes)}.js`;
  writeFileSync(path.join(assets, name), bytes);
  written.set(role.key, name);
  emit(`/assets/${name}`, path.join(assets, name));
}

// The font package names its family after its variable axes; the pages ask for the plain name.
const plainFontFamily = {
  name: "font-family",
  setup(b) {
    b.onLoad({ filter: /noto-sans-jp[\\/]wght\.css$/ }, (args) => ({
      contents: readFileSync(args.path, "utf8").replaceAll("'Noto Sans JP Variable'", "'Noto Sans JP'"),
      loader: "css",
    }));
  },
};

const styles = [
  { key: "base", name: "desktop", file: source("styles/base.css") },
  { key: "scene", name: "Scene", file: source("styles/scene.css") },
  { key: "main", name: "desktop", file: source("styles/desktop.css") },
  { key: "preview", name: "LocalTrial", file: source("styles/preview.css") },
];
for (const style of styles) {
  const result = await build({
    entryPoints: [style.file],
    bundle: true,
    minify: true,
    write: false,
    outdir: assets,
    assetNames: "[name]-[hash]",
    loader: { ".woff2": "file" },
    plugins: [plainFontFamily],
    logLevel: "warning",
  });
  for (const file of result.outputFiles) {
    if (file.path.endsWith(".css")) {
      const name = `${style.name}-${shortHash(file.contents)}.css`;
      writeFileSync(path.join(assets, name), file.contents);
      written.set(`style:${style.key}`, name);
      emit(`/assets/${name}`, path.join(assets, name));
    } else if (!written.has(file.path)) {
      writeFileSync(file.path, file.contents);
      written.set(file.path, true);
      emit(`/assets/${path.basename(file.path)}`, file.path);
    }
  }
}

const page = ({ title, theme, entry, preloads, sheets }) =>
  [
    "<!doctype html>",
    '<html lang="ja">',
    "  <head>",
    '    <meta charset="UTF-8" />',
    '    <meta name="viewport" content="width=device-width, initial-scale=1.0" />',
    ...(theme ? [`    <meta name="theme-color" content="${theme}" />`] : []),
    `    <title>${title}</title>`,
    `    <script type="module" crossorigin src="/assets/${written.get(entry)}"></script>`,
    ...preloads.map((key) => `    <link rel="modulepreload" crossorigin href="/assets/${written.get(key)}">`),
    ...sheets.map((key) => `    <link rel="stylesheet" crossorigin href="/assets/${written.get(`style:${key}`)}">`),
    "  </head>",
    "  <body>",
    '    <div id="root"></div>',
    "  </body>",
    "</html>",
    "",
  ].join("\n");

const pages = {
  "desktop.html": page({
    title: "ヴォルナケル ワールド制作",
    theme: "#14202a",
    entry: "entry",
    preloads: ["loader", "adapter", "shared", "scene"],
    sheets: ["base", "scene", "main", "preview"],
  }),
  "capture.html": page({ title: "ヴォルナケル 画像確認", entry: "capture", preloads: ["loader", "adapter", "shared"], sheets: ["base"] }),
};
for (const [name, text] of Object.entries(pages)) {
  writeFileSync(path.join(site, name), text);
  emit(`/${name}`, path.join(site, name));
}

const copied = [
  ["/favicon.svg", path.join(here, "public/favicon.svg")],
  ["/brand/LICENSE-lucide.txt", path.join(here, "node_modules/lucide-static/LICENSE")],
];
for (const [tablePath, from] of copied) {
  const to = path.join(site, tablePath);
  mkdirSync(path.dirname(to), { recursive: true });
  copyFileSync(from, to);
  emit(tablePath, to);
}

const list = path.join(out, "entries.txt");
writeFileSync(`${list}.tmp`, entries.sort().join("\n") + "\n");
renameSync(`${list}.tmp`, list);
