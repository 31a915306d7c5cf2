#!/usr/bin/env node
// What the static links of rustdesk-id.exe and rustdesk-id-record.exe bring
// in from the toolchain's libraries, read from the linker's map of each very
// link (-Wl,-Map): every object file and archive member that puts bytes into
// an .exe, the Debian package it came from (dpkg), the source file it was
// compiled from (the object's DWARF compile unit, where the package kept
// one) and that file's licence from the package's copyright file under
// /usr/share/doc.
//
//   third-party.mjs notices MAP... OUT
//     THIRD-PARTY-NOTICES.txt, CR LF line ends: of the program of each map
//     (rustdesk-id.map: rustdesk-id.exe), all that their links brought in.
//   third-party.mjs bill VERSION OUT [--signed DIR] MAP EXE [MAP EXE]...
//     A CycloneDX 1.5 software bill of materials of the release: each
//     program shipped (EXE, linked as MAP shows) with its SHA-256, and the
//     signed copy's, DIR/EXE's name, when given; every linked component, and
//     which program links which.
//   third-party.mjs components MAP...
//     One line per component: package, file, and the members used.
//
// Nothing here reads the clock or the machine's name: the same map and the
// same Debian packages give the same bytes. Whatever it cannot trace to a
// package and a licence stops it, so no notice is ever left out silently.
import { execFileSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";

const objdump = "x86_64-w64-mingw32-objdump";

function fail(message) {
  process.stderr.write(`third-party.mjs: ${message}\n`);
  process.exit(1);
}

function run(command, args) {
  return execFileSync(command, args, { encoding: "utf8", maxBuffer: 256 << 20 });
}

// The input files that put bytes into the .exe: { file, member } where file
// is the path the linker used (relative ones are the build's own) and member
// the archive member, or '' for a plain object file. Debug sections do not
// count (the release is stripped), nor what --gc-sections dropped.
export function linkedInputs(mapText) {
  const lines = mapText.split("\n");
  const start = lines.indexOf("Linker script and memory map");
  if (start < 0) fail('not a linker map: no "Linker script and memory map"');
  const seen = new Map();
  let counted = true;
  let pendingSection = null;
  const add = (size, where) => {
    if (!counted || Number.parseInt(size, 16) === 0) return;
    // "dll stuff": tables the linker makes itself.
    if (where === "dll stuff") return;
    const archive = /^(.*)\(([^()]+)\)$/.exec(where);
    const input = archive ? { file: archive[1], member: archive[2] } : { file: where, member: "" };
    seen.set(`${input.file}\0${input.member}`, input);
  };
  for (const line of lines.slice(start + 1)) {
    const output = /^(\S+)/.exec(line);
    if (output) {
      counted = !/^(\/DISCARD\/|\.z?debug|\.stab|LOAD$|OUTPUT\()/.test(output[1]);
      pendingSection = null;
      continue;
    }
    let match = /^ (\S+)\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$/.exec(line);
    if (match && match[1] !== "*fill*") {
      add(match[2], match[3]);
    } else if (pendingSection && (match = /^\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$/.exec(line))) {
      add(match[1], match[2]);
    }
    // A long input section name stands alone; its address, size and file
    // follow on the next line.
    pendingSection = /^ (\S+)$/.test(line) && !line.startsWith(" *") ? line.trim() : null;
  }
  return [...seen.values()];
}

// The source files named by each member's DWARF compile unit, and whether
// the member is an import entry made by dlltool (an .idata section: a DLL
// function's name and a jump, no source file recorded). An archive may hold
// two members of one name (libmingwex.a has two strtof.o); the map cannot
// tell which one was used, so both sources are named.
function describeMembers(file) {
  const names = new Map();
  let member = null;
  for (const line of run(objdump, ["--dwarf=info", "--dwarf-depth=1", file]).split("\n")) {
    const header = /^(\S.*):\s+file format /.exec(line);
    if (header) {
      member = path.basename(header[1]);
      continue;
    }
    const name = /DW_AT_name\s*:\s*(?:\(.*\):\s*)?(.+)$/.exec(line);
    if (name && member !== null) {
      if (!names.has(member)) names.set(member, new Set());
      names.get(member).add(name[1].trim().replace(/^\.\//, ""));
      // Only the compile unit's own name, not those of the DIEs below it.
      member = null;
    }
  }
  const imports = new Set();
  member = null;
  for (const line of run(objdump, ["-h", file]).split("\n")) {
    const header = /^(\S.*):\s+file format /.exec(line);
    if (header) member = path.basename(header[1]);
    else if (member !== null && /^\s+\d+\s+\.idata\$/.test(line)) imports.add(member);
  }
  return { names, imports };
}

// Installed file -> Debian package, for all the files at once.
function packagesOf(files) {
  const owners = new Map();
  let output = "";
  try {
    output = run("dpkg-query", ["-S", ...files]);
  } catch (error) {
    output = error.stdout || "";
  }
  for (const line of output.split("\n")) {
    // name[:architecture]: the one owner of a file of one architecture.
    const match = /^([^:,]+(?::[^:,]+)?): (\/.*)$/.exec(line);
    if (match) owners.set(match[2], match[1]);
  }
  for (const file of files) {
    if (!owners.has(file)) fail(`${file} belongs to no Debian package (dpkg-query -S)`);
  }
  return owners;
}

// A package's facts; asked for by name[:architecture], so that one of
// several architectures installed is the one asked for.
function packageFacts(spec) {
  const [name, version, source, sourceVersion, arch, builtUsing] = run("dpkg-query", [
    "-W",
    "-f=${Package}\t${Version}\t${source:Package}\t${source:Version}\t${Architecture}\t${Built-Using}\n",
    spec,
  ])
    .replace(/\n$/, "")
    .split("\t");
  if (builtUsing === undefined || builtUsing.includes("\n")) fail(`dpkg-query names more than one ${spec}`);
  return { name, version, source, sourceVersion, arch, origin: origin(source, sourceVersion, builtUsing) };
}

// The source package the code came from. A cross compiler's runtime is
// packaged by one source package and built from another, which its
// Built-Using names: gcc-mingw-w64 25.2 is built from gcc-12
// (= 12.2.0-14+deb12u1) on Debian 12, from gcc-14 on Debian 13; binutils-
// mingw-w64 from binutils. Advisories name that one.
function origin(source, sourceVersion, builtUsing) {
  const base = source.replace(/-mingw-w64$/, "").replace(/[.+]/g, "\\$&");
  const from = [...(builtUsing || "").matchAll(/([a-z0-9][a-z0-9+.-]*) \(= ([^)]+)\)/g)]
    .map(([, name, version]) => ({ name, version }))
    .filter(({ name }) => name !== source && new RegExp(`^${base}(-[0-9]+)?$`).test(name));
  if (from.length > 1) fail(`${source} is built from ${from.map(({ name }) => name).join(" and ")}`);
  return from[0] || { name: source, version: sourceVersion };
}

// A machine-readable (DEP-5) copyright file: its Files stanzas in order and
// its stand-alone License paragraphs.
export function parseDep5(text) {
  const paragraphs = text.split(/\n[ \t]*\n/).map((paragraph) => {
    const fields = {};
    let last = null;
    for (const line of paragraph.split("\n")) {
      const field = /^([A-Za-z-]+):[ \t]*(.*)$/.exec(line);
      if (field && !/^\s/.test(line)) {
        last = field[1].toLowerCase();
        fields[last] = field[2];
      } else if (last && /^\s/.test(line)) {
        fields[last] += `\n${line}`;
      }
    }
    return fields;
  });
  const licence = (field) => {
    const [first, ...rest] = field.split("\n");
    // Continuation lines lose one leading space; a lone "." is an empty line.
    const body = rest
      .map((line) => line.replace(/^\s/, ""))
      .map((line) => (line.trim() === "." ? "" : line));
    return { name: first.trim(), text: body.join("\n").replace(/\s+$/, "") };
  };
  const stanzas = paragraphs
    .filter((fields) => fields.files !== undefined)
    .map((fields) => ({
      patterns: fields.files.split(/\s+/).filter(Boolean),
      copyright: (fields.copyright || "").split("\n").map((line) => line.trim()).filter(Boolean),
      licence: licence(fields.license || ""),
    }));
  const licences = new Map();
  for (const fields of paragraphs) {
    if (fields.files === undefined && fields.license !== undefined) {
      const entry = licence(fields.license);
      if (entry.text) licences.set(entry.name, entry.text);
    }
  }
  return { stanzas, licences };
}

// DEP-5 globs: * is any run of characters, / included; ? is one character.
function globMatches(pattern, file) {
  const expression = pattern
    .split("")
    .map((c) => (c === "*" ? ".*" : c === "?" ? "." : c.replace(/[.+^${}()|[\]\\]/g, "\\$&")))
    .join("");
  return new RegExp(`^${expression}$`).test(file);
}

// The licences that a copyright file (WHERE, for messages) gives FILE: the
// last stanza whose pattern matches wins, as DEP-5 says; an earlier stanza
// that names the file itself, not by a pattern, is kept too, as the file
// carries both notices (Debian's mingw-w64 names stdio/mingw_pformat.c under
// Lucent's notice, then stdio/mingw_pformat.* under Keith Marshall's). Each licence must come with
// its text: one the copyright file names without giving it stops here.
export function dep5Licences(dep5, file, where) {
  let found = null;
  const named = [];
  for (const stanza of dep5.stanzas) {
    if (stanza.patterns.some((pattern) => globMatches(pattern, file))) found = stanza;
    if (stanza.patterns.includes(file)) named.push(stanza);
  }
  if (!found) fail(`${where}: no Files stanza covers ${file}`);
  return [...named.filter((stanza) => stanza !== found), found].map((stanza) => {
    const { name } = stanza.licence;
    const text = stanza.licence.text || dep5.licences.get(name) || "";
    // Public domain asks for no text: the notices name it and quote none.
    if (!text && name !== "public-domain") {
      fail(`${where} names the licence ${name} for ${file} but holds no text of it`);
    }
    return { name, copyright: stanza.copyright, text };
  });
}

// Debian's short names as SPDX identifiers; the rest stay names.
const spdx = {
  "ZPL-2.1": "ZPL-2.1",
  expat: "MIT",
  "BSD-3-clause": "BSD-3-Clause",
  ISC: "ISC",
  "GPL-3+": "GPL-3.0-or-later",
  "LGPL-2.1+": "LGPL-2.1-or-later",
};

// What each licence asks of a binary like this one, for the notices.
const asks = {
  "ZPL-2.1":
    "asks a binary redistribution to reproduce its copyright notice, conditions and disclaimer: below.",
  MIT: "asks that its copyright notice and permission notice be included in all copies: below.",
  "Keith-Marshall":
    'asks nothing ("without restriction of copyright"); its text is kept below all the same.',
};

// GCC's copyright file is not machine-readable: it names the runtime
// libraries under GPL 3 with the GCC Runtime Library Exception in a list,
// each by its folder in GCC's sources (libgcc with more files in
// parentheses), and gives the exception's text. Each entry becomes patterns
// that a source file is matched against, as a DEP-5 Files stanza's are.
function gccLicences(text) {
  const list = /The following runtime libraries are licensed[\s\S]*?\n\n([\s\S]*?)\n\n/.exec(text);
  const exception = /(GCC RUNTIME LIBRARY EXCEPTION\n[\s\S]*?requirements of the license of GCC\.)/.exec(text);
  const copyright = /(GCC is Copyright \(C\)[\s\S]*?Free Software Foundation, Inc\.)/.exec(text);
  if (!list || !exception || !copyright) fail("GCC's copyright file no longer reads as expected");
  const patterns = [...list[1].matchAll(/^ - (lib\S+)(?: \(([^)]*)\))?/gm)].flatMap(([, folder, more]) => [
    `${folder}/*`,
    ...(more || "").split(/,\s*/).map((item) => item.trim().replace(/\/$/, "/*")).filter(Boolean),
  ]);
  return { patterns, exception: exception[1], copyright: copyright[1].replace(/\s*\n\s*/g, " ") };
}

const runtimeException = "GPL-3.0-or-later WITH GCC-exception-3.1";
// libstdc++'s demangler is libiberty's cp-demangle.c, compiled into
// libsupc++. GCC's copyright file says nothing of libiberty; the file's own
// header grants the older, shorter link exception.
const demanglerException = "GPL-2.0-or-later WITH GCC-exception-2.0";
const demanglerText = `In addition to the permissions in the GNU General Public License, the
Free Software Foundation gives you unlimited permission to link the
compiled version of this file into combinations with other programs,
and to distribute those combinations without any restriction coming
from the use of this file.  (The General Public License restrictions
do apply in other respects; for example, they cover modification of
the file, and distribution when not linked into a combined
executable.)`;
const ownTerms = new Map([
  [
    "libiberty/cp-demangle.c",
    {
      name: demanglerException,
      copyright: ["Copyright (C) Free Software Foundation, Inc."],
      text: demanglerText,
    },
  ],
]);
// Members of libstdc++ that carry code from outside GCC, under terms of its
// own that GCC's copyright file does not give: to be traced before they
// are linked in.
const foreignCode = new Map([
  ["floating_to_chars.o", "Ryu (libstdc++-v3/src/c++17/ryu)"],
  ["floating_from_chars.o", "fast_float (libstdc++-v3/src/c++17/fast_float)"],
]);

// GCC's objects keep no source names, but GCC's build names each object for
// its source file: X.o of libstdc++ is X.cc in libstdc++-v3 (its folder there
// is not recorded; the copyright file speaks of libstdc++-v3 as a whole),
// except the demangler, which libsupc++ compiles from libiberty; libgcc's
// objects and start-up files are built in libgcc.
function gccSource(file, member) {
  const base = path.basename(file);
  const stem = (member || base).replace(/\.o$/, "");
  if (base === "libstdc++.a") {
    if (foreignCode.has(member)) {
      fail(`${file}(${member}) carries ${foreignCode.get(member)}, whose terms are not known here`);
    }
    if (member === "cp-demangle.o") return { library: "libiberty", source: "libiberty/cp-demangle.c" };
    return { library: "libstdc++-v3", source: `libstdc++-v3/${stem}.cc` };
  }
  if (/^(libgcc\.a|libgcc_eh\.a|crtbegin\.o|crtend\.o)$/.test(base)) {
    return { library: "libgcc", source: `libgcc/${stem}` };
  }
  return null;
}

// The licence GCC's copyright file gives SOURCE, read as the others are:
// from the entry whose folder or file matches it.
function gccLicence(copyright, source, where) {
  if (ownTerms.has(source)) return ownTerms.get(source);
  const facts = gccLicences(copyright);
  if (!facts.patterns.some((pattern) => globMatches(pattern, source))) {
    fail(`${where} gives no licence for ${source}`);
  }
  return { name: runtimeException, copyright: [facts.copyright], text: facts.exception };
}

// What a map's link took from outside the build: the build's own objects
// have relative paths, or paths inside the build folder.
function outsideInputs(mapFile) {
  const own = `${path.dirname(path.resolve(mapFile))}/`;
  return linkedInputs(fs.readFileSync(mapFile, "utf8")).filter(
    ({ file }) => path.isAbsolute(file) && !file.startsWith(own),
  );
}

// Every linked component: one per installed library or object file, with
// the members it gave and the licence of each one's source.
export function inventory(mapFiles) {
  const inputs = mapFiles.flatMap(outsideInputs);
  const files = [...new Set(inputs.map(({ file }) => path.resolve(file)))].sort();
  const owners = packagesOf(files);
  const copyrights = new Map();
  const components = [];
  for (const file of files) {
    const pkg = packageFacts(owners.get(file));
    const copyrightFile = `/usr/share/doc/${pkg.name}/copyright`;
    if (!copyrights.has(copyrightFile)) {
      if (!fs.existsSync(copyrightFile)) fail(`${pkg.name} has no ${copyrightFile}`);
      copyrights.set(copyrightFile, fs.readFileSync(copyrightFile, "utf8"));
    }
    const copyright = copyrights.get(copyrightFile);
    const where = `the Debian package ${pkg.name}'s ${copyrightFile}`;
    const members = [
      ...new Set(inputs.filter((input) => path.resolve(input.file) === file).map(({ member }) => member)),
    ].sort();
    const { names, imports } = describeMembers(file);
    const dep5 = copyright.startsWith("Format:") ? parseDep5(copyright) : null;
    const parts = members.flatMap((member) => {
      const key = member || path.basename(file);
      if (dep5) {
        if (names.has(key)) {
          const licensed = (source) =>
            dep5Licences(dep5, source, where).map((licence) => ({ member: key, source, licence }));
          return [...names.get(key)].flatMap(licensed);
        }
        // dlltool records no source for import entries; mingw-w64 keeps
        // the definition file of each DLL in lib-common.
        if (!imports.has(key) || pkg.source !== "mingw-w64") {
          fail(`no source file is known for ${file}${member ? `(${member})` : ""}`);
        }
        const source = `mingw-w64-crt/lib-common/${path.basename(file).replace(/^lib|\.a$/g, "")}.def.in`;
        return dep5Licences(dep5, source, where).map((licence) => ({
          member: key,
          source,
          imported: true,
          licence,
        }));
      }
      const gcc = gccSource(file, member);
      if (!gcc) fail(`no licence rule for ${file}${member ? `(${member})` : ""} from ${pkg.name}`);
      const licence = gccLicence(copyright, gcc.source, where);
      // libstdc++'s and libgcc's are named by library and member: the
      // source's folder is not known.
      const byMember = gcc.library !== "libiberty";
      return [{ member: key, source: byMember ? gcc.library : gcc.source, byMember, licence }];
    });
    const sha256 = crypto.createHash("sha256").update(fs.readFileSync(file)).digest("hex");
    components.push({ file, name: path.basename(file), pkg, sha256, parts });
  }
  return components;
}

const membersOf = (component) => [...new Set(component.parts.map(({ member }) => member))];

const spdxOf = (name) => spdx[name] || (name === "public-domain" ? "public domain" : name);

// The licences of one component, each once, in a fixed order.
function licencesOf(component) {
  return [...new Set(component.parts.map(({ licence }) => spdxOf(licence.name)))].sort();
}

// Words filled into lines of at most 78 characters, the later ones indented.
function fill(first, words, indent) {
  const lines = [];
  let current = first;
  for (const word of words) {
    if (current.length + 1 + word.length > 78 && current.trim() !== "") {
      lines.push(current);
      current = `${indent}${word}`;
    } else {
      current = current.endsWith(" ") || current === "" ? `${current}${word}` : `${current} ${word}`;
    }
  }
  lines.push(current);
  return lines;
}

// The programs, named for their maps (rustdesk-id.map: rustdesk-id.exe).
function notices(components, programs) {
  const out = [];
  const line = (text = "") => out.push(text);
  const title = `Third-party notices for ${programs.join(" and ")}`;
  const intro =
    programs.length === 1
      ? [
          `${programs[0]} is linked statically: besides rustdesk-id's own code (MIT,`,
          "see LICENSE) it carries code from the libraries of the toolchain it was",
          "built with on Debian. This list is made from the linker map of this very",
          "build: each library or object file below put code or data into the .exe,",
          "and only the members named were used. Each file's licence is the one that",
          "Debian's copyright file for the package gives for it.",
        ]
      : fill(
          "",
          `${programs.join(" and ")} are linked statically: besides rustdesk-id's own code (MIT, see
          LICENSE) they carry code from the libraries of the toolchain they were built with on Debian. This
          list is made from the linker maps of this very build: each library or object file below put code
          or data into one of them, and only the members named were used. Each file's licence is the one
          that Debian's copyright file for the package gives for it.`.split(/\s+/),
          "",
        );
  for (const text of [title, "=".repeat(title.length), "", ...intro]) line(text);
  const texts = new Map();
  components.forEach((component, index) => {
    const { pkg } = component;
    line();
    line(`${index + 1}. ${component.name}: ${component.file}`);
    line(`   from the Debian package ${pkg.name}`);
    line(`   ${pkg.version} (source package ${pkg.source} ${pkg.sourceVersion})`);
    fill("   Licence:", licencesOf(component).join("; ").split(" "), "     ").forEach(line);
    const byLicence = new Map();
    for (const part of component.parts) {
      const id = spdxOf(part.licence.name);
      if (!byLicence.has(id)) byLicence.set(id, []);
      byLicence.get(id).push(part);
      if (id !== "public domain") {
        texts.set(`${id}\0${part.licence.copyright.join("\n")}`, { id, ...part.licence });
      }
    }
    const byName = ([a], [b]) => (a < b ? -1 : a > b ? 1 : 0);
    const list = (label, items) => fill(`   ${label}`, items.join(", ").split(" "), "     ").forEach(line);
    for (const [id, parts] of [...byLicence].sort(byName)) {
      const label = id === "public domain" ? "Public domain, asks nothing:" : `${id}:`;
      // Source files by name; GCC's, which keep no source names, by library
      // and member; import entries by count, definition file and member.
      const files = parts.filter((part) => !part.imported && !part.byMember).map((part) => part.source);
      const items = [...new Set(files)].sort();
      const byMember = parts.filter((part) => part.byMember);
      for (const library of [...new Set(byMember.map((part) => part.source))].sort()) {
        const members = byMember.filter((part) => part.source === library).map((part) => part.member);
        items.push(`${library} (members ${members.join(", ")})`);
      }
      if (items.length) list(label, items);
      const imported = parts.filter((part) => part.imported);
      if (imported.length) {
        const from = `${imported.length} import entries, made by dlltool from ${imported[0].source}:`;
        list(label, [`${from} ${imported[0].member}`, ...imported.slice(1).map((part) => part.member)]);
      }
    }
  });
  line();
  line("Licence texts");
  line("=============");
  const ordered = [...texts.values()].sort((a, b) =>
    a.id === b.id ? (a.copyright.join() < b.copyright.join() ? -1 : 1) : a.id < b.id ? -1 : 1,
  );
  for (const { id, copyright, text } of ordered) {
    line();
    line(`--- ${id} ---`);
    if (id === runtimeException) {
      line("The exception lets a program compiled with GCC carry these runtime");
      line("libraries under terms of its own choice: it asks nothing of the .exe or");
      line("of those who pass it on. Its text is kept here for licence scans.");
    } else if (id === demanglerException) {
      line("The exception lets the compiled file be linked into any program and that");
      line("program be passed on without restriction: it asks nothing of the .exe.");
    } else {
      const words = `This licence ${asks[id] || "is kept below with its copyright notice."}`.split(" ");
      for (const text of fill("", words, "")) line(text);
    }
    line();
    for (const holder of copyright) {
      const notice = /^(Copyright|GCC is Copyright)/.test(holder) ? holder : `Copyright ${holder}`;
      fill("", notice.split(/\s+/), "").forEach(line);
    }
    line();
    line(text);
  }
  // Texts from the copyright files bring their own line feeds.
  return `${out.join("\n").replace(/\n/g, "\r\n")}\r\n`;
}

// RFC 4122 version 5: SHA-1 of a namespace and a name. The name is the
// bill itself, so that the serial number changes exactly when it does.
function uuid5(namespace, name) {
  const hash = crypto
    .createHash("sha1")
    .update(Buffer.from(namespace.replace(/-/g, ""), "hex"))
    .update(name)
    .digest();
  hash[6] = (hash[6] & 0x0f) | 0x50;
  hash[8] = (hash[8] & 0x3f) | 0x80;
  const hex = hash.subarray(0, 16).toString("hex");
  return [hex.slice(0, 8), hex.slice(8, 12), hex.slice(12, 16), hex.slice(16, 20), hex.slice(20)].join("-");
}
// The URL namespace of RFC 4122.
const urlNamespace = "6ba7b811-9dad-11d1-80b4-00c04fd430c8";

// The Debian source package the code came from, as security trackers name
// it; the release it is from (bookworm) when the machine says.
function purl({ name, version }) {
  let distro = "";
  try {
    const release = /^VERSION_CODENAME=(\w+)$/m.exec(fs.readFileSync("/etc/os-release", "utf8"));
    if (release) distro = `&distro=${release[1]}`;
  } catch {
    // No os-release: the purl names no release.
  }
  return `pkg:deb/debian/${name}@${encodeURIComponent(version)}?arch=source${distro}`;
}

// GCC's code by the name NVD's advisories give it, and GCC's own version
// (Debian's without its epoch and revision).
function cpe({ name, version }) {
  if (!/^gcc(-[0-9]+)?$/.test(name)) return undefined;
  return `cpe:2.3:a:gnu:gcc:${version.replace(/^[0-9]+:/, "").replace(/-[^-]*$/, "")}:*:*:*:*:*:*:*`;
}

// CycloneDX takes either license entries, each an SPDX identifier or a
// name, or one SPDX expression: an exception ("WITH") needs the expression.
export function cdxLicences(ids) {
  const known = new Set(Object.values(spdx));
  if (ids.some((id) => / WITH /.test(id))) {
    const terms = ids.map((id) =>
      known.has(id) || / WITH /.test(id) ? id : `LicenseRef-${id.replace(/[^A-Za-z0-9.]+/g, "-")}`,
    );
    if (terms.length === 1) return [{ expression: terms[0] }];
    return [{ expression: terms.map((term) => (/ /.test(term) ? `(${term})` : term)).join(" AND ") }];
  }
  return ids.map((id) => (known.has(id) ? { license: { id } } : { license: { name: id } }));
}

// programs: [{ name, exe, signed, files }], files the paths of what its own
// map shows it linked; scripts: the paths of the files shipped as they are
// (the PowerShell scripts), which link nothing.
function bill(components, programs, version, scripts = []) {
  const sha256 = (file) => crypto.createHash("sha256").update(fs.readFileSync(file)).digest("hex");
  // The release itself; the programs it ships are its components.
  const main = {
    type: "application",
    "bom-ref": "rustdesk-id",
    name: "rustdesk-id",
    version,
    description: "rustdesk-id for 64-bit Windows: its programs, each linked statically",
    licenses: [{ license: { id: "MIT" } }],
  };
  const shipped = programs.map((program) => {
    const entry = {
      type: "application",
      "bom-ref": program.name,
      name: program.name,
      version,
      description: `${program.name} for 64-bit Windows, linked statically`,
      hashes: [{ alg: "SHA-256", content: sha256(program.exe) }],
      licenses: [{ license: { id: "MIT" } }],
    };
    if (program.signed) {
      entry.properties = [{ name: "rustdesk-id:signed-exe:SHA-256", value: sha256(program.signed) }];
    }
    return entry;
  });
  const texts = scripts.map((file) => ({
    type: "file",
    "bom-ref": path.basename(file),
    name: path.basename(file),
    version,
    description: `${path.basename(file)}, a script shipped as it is`,
    hashes: [{ alg: "SHA-256", content: sha256(file) }],
    licenses: [{ license: { id: "MIT" } }],
  }));
  // Each component by the source its code came from: the version is that
  // source's, as in its purl; the Debian packaging, when another source
  // packaged it, is in the properties.
  const refOf = (component) => `${component.pkg.name}:${component.name}`;
  const linked = components.map((component) => {
    const { pkg } = component;
    return {
      type: "library",
      "bom-ref": refOf(component),
      name: component.name,
      version: pkg.origin.version,
      description: `${component.file} from the Debian package ${pkg.name}`,
      hashes: [{ alg: "SHA-256", content: component.sha256 }],
      licenses: cdxLicences(licencesOf(component)),
      cpe: cpe(pkg.origin),
      purl: purl(pkg.origin),
      properties: [
        { name: "debian:package", value: `${pkg.name} ${pkg.version} ${pkg.arch}` },
        { name: "debian:source", value: `${pkg.source} ${pkg.sourceVersion}` },
        { name: "rustdesk-id:linked-members", value: membersOf(component).join(" ") },
      ],
    };
  });
  const document = {
    bomFormat: "CycloneDX",
    specVersion: "1.5",
    serialNumber: "",
    version: 1,
    metadata: { component: main },
    components: [...shipped, ...texts, ...linked],
    // Every component: the release ships the programs and scripts, each
    // program depends on what its own link put into it, the scripts and
    // libraries on nothing.
    dependencies: [
      { ref: main["bom-ref"], dependsOn: [...programs.map((program) => program.name), ...texts.map((text) => text.name)] },
      ...programs.map((program) => ({
        ref: program.name,
        dependsOn: components.filter(({ file }) => program.files.has(file)).map(refOf),
      })),
      ...texts.map((text) => ({ ref: text["bom-ref"], dependsOn: [] })),
      ...linked.map((component) => ({ ref: component["bom-ref"], dependsOn: [] })),
    ],
  };
  const unnumbered = JSON.stringify({ ...document, serialNumber: undefined });
  document.serialNumber = `urn:uuid:${uuid5(urlNamespace, unnumbered)}`;
  return `${JSON.stringify(document, null, 2)}\n`;
}

// Run as a program; the tests import its functions.
if (process.argv[1] && import.meta.url === pathToFileURL(fs.realpathSync(process.argv[1])).href) {
  const usage =
    "usage: third-party.mjs notices MAP... OUT | bill VERSION OUT [--signed DIR] [--script FILE]... MAP EXE [MAP EXE]... | components MAP...";
  const [command, ...args] = process.argv.slice(2);
  if (command === "notices" && args.length >= 2) {
    const maps = args.slice(0, -1);
    const programs = maps.map((map) => `${path.basename(map, ".map")}.exe`);
    fs.writeFileSync(args.at(-1), notices(inventory(maps), programs));
  } else if (command === "bill" && args.length >= 4) {
    const [version, out, ...rest] = args;
    let signedDir = null;
    const scripts = [];
    while (rest[0] === "--signed" || rest[0] === "--script") {
      const [option, value] = rest.splice(0, 2);
      if (value === undefined) fail(usage);
      if (option === "--signed") signedDir = value;
      else scripts.push(value);
    }
    const pairs = rest;
    if (pairs.length === 0 || pairs.length % 2 !== 0) fail(usage);
    const maps = pairs.filter((_, i) => i % 2 === 0);
    const programs = maps.map((map, i) => {
      const exe = pairs[2 * i + 1];
      const name = path.basename(exe);
      const files = new Set(outsideInputs(map).map(({ file }) => path.resolve(file)));
      return { name, exe, signed: signedDir && path.join(signedDir, name), files };
    });
    const names = [...programs.map(({ name }) => name), ...scripts.map((file) => path.basename(file))];
    if (new Set(names).size !== names.length) fail("a program or script named twice");
    fs.writeFileSync(out, bill(inventory(maps), programs, version, scripts));
  } else if (command === "components" && args.length >= 1) {
    for (const component of inventory(args)) {
      process.stdout.write(
        `${component.pkg.name} ${component.file} ${membersOf(component).join(" ")}\n`,
      );
    }
  } else {
    fail(usage);
  }
}
