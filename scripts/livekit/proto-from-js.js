// Writes the .proto text of LiveKit's client-core schema from the protobuf-es modules that ship
// in its npm package (no .proto files ship there).
//   node proto-from-js.js PACKAGE_DIR/proto OUTDIR
// Needs @bufbuild/protobuf where Node finds it from PACKAGE_DIR.
"use strict";
const fs = require("fs");
const path = require("path");

const [protoDir, outDir] = process.argv.slice(2);
if (!protoDir || !outDir) {
  console.error("usage: node proto-from-js.js PROTO_DIR OUT_DIR");
  process.exit(2);
}

const SCALARS = {1: "double", 2: "float", 3: "int64", 4: "uint64", 5: "int32", 6: "fixed64",
  7: "fixed32", 8: "bool", 9: "string", 12: "bytes", 13: "uint32", 15: "sfixed32",
  16: "sfixed64", 17: "sint32", 18: "sint64"};
const PACKAGE = "livekit.proto";

const { proto2 } = require(require.resolve("@bufbuild/protobuf", { paths: [path.resolve(protoDir)] }));

// A module's messages and enums, each as its type description (typeName, fields or values).
function typesOf(module) {
  const types = [];
  for (const value of Object.values(module)) {
    if (value && value.typeName) {
      types.push(value);
      continue;
    }
    try {
      const e = proto2.getEnumType(value);
      if (e && e.typeName) types.push(e);
    } catch (_) {
      // not an enum
    }
  }
  return types;
}

const files = fs.readdirSync(protoDir).filter((f) => f.endsWith("_pb.js")).sort();
const fileOf = new Map(); // full type name -> proto file name
const modules = new Map();
for (const file of files) {
  const module = require(path.resolve(protoDir, file));
  const protoName = file.replace(/_pb\.js$/, ".proto");
  modules.set(protoName, module);
  for (const type of typesOf(module)) fileOf.set(type.typeName, protoName);
}

// The name a type is written with from inside `scope` (a message's full name or the package).
function relative(typeName) {
  return "." + typeName;
}

function fieldType(field, uses, own) {
  const named = (T) => {
    const file = fileOf.get(T.typeName);
    if (file && file !== own) uses.add(file);
    return relative(T.typeName);
  };
  if (field.kind === "scalar") return SCALARS[field.T];
  if (field.kind === "enum") return named(field.T);
  if (field.kind === "message") return named(field.T);
  if (field.kind === "map") {
    const value = field.V.kind === "scalar" ? SCALARS[field.V.T] : named(field.V.T);
    return `map<${SCALARS[field.K]}, ${value}>`;
  }
  throw new Error("unknown field kind " + field.kind);
}

function label(field) {
  if (field.kind === "map" || field.oneof) return "";
  if (field.repeated) return "repeated ";
  if (field.req) return "required ";
  return "optional ";
}

function defaultOf(field) {
  if (field.default === undefined) return "";
  let v = field.default;
  if (field.kind === "enum") {
    const value = field.T.values.find((e) => e.no === v);
    v = value ? value.name : v;
  } else if (typeof v === "string") {
    v = JSON.stringify(v);
  } else if (typeof v === "bigint") {
    v = v.toString();
  }
  return ` [default = ${v}]`;
}

function writeEnum(e, indent) {
  const short = e.typeName.split(".").pop();
  let out = `${indent}enum ${short} {\n`;
  for (const v of e.values) out += `${indent}  ${v.name} = ${v.no};\n`;
  return out + `${indent}}\n`;
}

// Messages and enums nested in `parent` (by full name), in the order the module lists them.
function children(all, parent) {
  return all.filter((t) => {
    const rest = t.typeName.slice(parent.length + 1);
    return t.typeName.startsWith(parent + ".") && !rest.includes(".");
  });
}

function writeMessage(m, all, indent, uses, own) {
  const short = m.typeName.split(".").pop();
  let out = `${indent}message ${short} {\n`;
  for (const child of children(all, m.typeName))
    out += child.fields ? writeMessage(child, all, indent + "  ", uses, own)
                        : writeEnum(child, indent + "  ");
  const oneofs = new Map();
  for (const field of m.fields.list()) {
    const line = `${label(field)}${fieldType(field, uses, own)} ${field.name} = ${field.no}` +
                 `${defaultOf(field)};\n`;
    if (field.oneof) {
      const name = field.oneof.name;
      if (!oneofs.has(name)) oneofs.set(name, []);
      oneofs.get(name).push(line);
    } else {
      out += `${indent}  ${line}`;
    }
  }
  for (const [name, lines] of oneofs) {
    out += `${indent}  oneof ${name} {\n`;
    for (const line of lines) out += `${indent}    ${line}`;
    out += `${indent}  }\n`;
  }
  return out + `${indent}}\n`;
}

fs.mkdirSync(outDir, { recursive: true });
let messages = 0;
let enums = 0;
for (const [protoName, module] of modules) {
  const all = typesOf(module);
  messages += all.filter((t) => t.fields).length;
  enums += all.filter((t) => !t.fields).length;
  const top = all.filter((t) => !t.typeName.slice(PACKAGE.length + 1).includes("."));
  const uses = new Set();
  let body = "";
  for (const t of top)
    body += "\n" + (t.fields ? writeMessage(t, all, "", uses, protoName) : writeEnum(t, ""));
  let text = `// Written from LiveKit's client-core npm package; do not edit.\nsyntax = "proto2";\n\n` +
             `package ${PACKAGE};\n`;
  for (const use of [...uses].sort()) text += `import "${use}";\n`;
  fs.writeFileSync(path.join(outDir, protoName), text + body);
}
console.log(`${modules.size} files, ${messages} messages, ${enums} enums`);
