// Checks the software bill of materials that scripts/third-party.mjs makes
// for the release: valid against the CycloneDX 1.5 JSON schema by the
// CycloneDX project's own library (its strict validator, which also rejects
// unknown fields), every program given (each .exe and script the release
// ships) a component of the release with its SHA-256, and every linked component
// with a licence, in the dependency graph under a program, and named by
// the Debian source its code came from (a package URL, its version the
// component's). Then makes sure the validator and these checks can fail:
// each broken copy in the tables below must be rejected.
//
// Usage: node check_bill.mjs PACKAGES_DIR BILL FILE...   (each .exe and script shipped)
//   PACKAGES_DIR  where `npm ci` installed package.json's packages
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { basename, resolve } from "node:path";

const [packagesDir, billPath, ...exePaths] = process.argv.slice(2);
if (!exePaths.length) {
  console.error("usage: node check_bill.mjs PACKAGES_DIR BILL EXE...");
  process.exit(2);
}
const require = createRequire(resolve(packagesDir, "package.json"));
const CDX = require("@cyclonedx/cyclonedx-library");
const validator = new CDX.Validation.JsonStrictValidator(CDX.Spec.Version.v1dot5);

const text = readFileSync(billPath, "utf8");
const bill = JSON.parse(text);
const problems = [];

const errors = await validator.validate(text);
// Each error as where and what; the full list of SPDX identifiers it was
// checked against would bury it.
for (const error of errors ?? []) {
  problems.push(`schema: ${error.instancePath || "/"}: ${error.message ?? error.keyword}`);
}

// name -> SHA-256 of each program shipped.
const shipped = new Map(
  exePaths.map((exe) => [basename(exe), createHash("sha256").update(readFileSync(exe)).digest("hex")]),
);

// What a scanner reads besides the schema, as dpkg says it: every component
// in the dependency graph, and each by the source its code came from (for
// GCC's runtime, the gcc-N that the packaging's Built-Using names), its
// version the one in its purl.
const builtFrom = new Map();
function sourceOf(debianPackage) {
  if (!builtFrom.has(debianPackage)) {
    const [name, arch] = debianPackage.split(" ").filter((_, i) => i !== 1);
    const format = "-f=${source:Package} ${source:Version}\t${Built-Using}";
    const fields = execFileSync("dpkg-query", ["-W", format, `${name}:${arch}`], { encoding: "utf8" }).split("\t");
    const gcc = /(?:^|, )(gcc-[0-9]+) \(= ([^)]+)\)/.exec(fields[1]);
    builtFrom.set(debianPackage, { packaging: fields[0], gcc: gcc && { name: gcc[1], version: gcc[2] } });
  }
  return builtFrom.get(debianPackage);
}
function billProblems(bill) {
  const found = [];
  const libraries = (bill.components ?? []).filter((component) => component.type === "library");
  const programs = (bill.components ?? []).filter((component) => component.type !== "library");
  if (!libraries.length) found.push("no linked component");
  // Each program shipped, with its bytes, and no other.
  for (const [name, hash] of shipped) {
    const named = programs.filter((program) => program.name === name);
    const content = named[0]?.hashes?.find((entry) => entry.alg === "SHA-256")?.content;
    if (named.length !== 1) found.push(`${name}: named ${named.length} times, not once, as a program`);
    else if (content !== hash) found.push(`${name}: SHA-256 ${content} in the bill, ${hash} shipped`);
  }
  for (const program of programs) {
    if (!shipped.has(program.name)) found.push(`${program.name}: in the bill, not shipped`);
  }
  for (const component of libraries) {
    const name = component.name;
    if (!component.version) found.push(`${name}: no version`);
    if (!component.licenses?.length) found.push(`${name}: no licence`);
    const purl = /^pkg:deb\/debian\/([^/@]+)@([^?]+)\?arch=/.exec(component.purl ?? "");
    if (!purl) {
      found.push(`${name}: no Debian package URL: ${component.purl}`);
      continue;
    }
    if (component.version !== decodeURIComponent(purl[2])) {
      found.push(`${name}: version ${component.version}, but its purl says ${decodeURIComponent(purl[2])}`);
    }
    const properties = Object.fromEntries((component.properties ?? []).map((p) => [p.name, p.value]));
    const { packaging, gcc } = sourceOf(properties["debian:package"] ?? "");
    if (properties["debian:source"] !== packaging) {
      found.push(`${name}: the packaging is ${packaging}, the bill says ${properties["debian:source"]}`);
    }
    const want = gcc ?? { name: packaging.split(" ")[0], version: packaging.split(" ")[1] };
    if (purl[1] !== want.name || decodeURIComponent(purl[2]) !== want.version) {
      found.push(`${name}: its code came from ${want.name} ${want.version}, its purl says ${component.purl}`);
    }
    if (gcc && !(component.cpe ?? "").startsWith(`cpe:2.3:a:gnu:gcc:${gcc.version.replace(/-[^-]*$/, "")}:`)) {
      found.push(`${name}: GCC's code without GCC's CPE: ${component.cpe}`);
    }
  }
  // The release depends on its programs, each program on libraries alone,
  // every library on nothing and under some program.
  const same = (a, b) => a.length === b.length && a.every((ref) => b.includes(ref));
  const refs = (components) => components.map((component) => component["bom-ref"]);
  const entries = new Map((bill.dependencies ?? []).map((entry) => [entry.ref, entry.dependsOn]));
  if (!same(entries.get(bill.metadata?.component?.["bom-ref"]) ?? [], refs(programs))) {
    found.push("the release's dependencies are not its programs");
  }
  const linkedBy = new Set(refs(programs).flatMap((ref) => entries.get(ref) ?? []));
  for (const ref of linkedBy) {
    if (!refs(libraries).includes(ref)) found.push(`a program depends on ${ref}, no library of the bill`);
  }
  for (const ref of refs(libraries)) {
    if (!linkedBy.has(ref)) found.push(`${ref}: linked into no program`);
  }
  for (const ref of refs(bill.components ?? [])) {
    if (!Array.isArray(entries.get(ref))) found.push(`${ref}: not in the dependencies, with what it depends on`);
  }
  return found;
}
problems.push(...billProblems(bill));

// broken copy | what it breaks
const broken = [
  ["a serial number that is no UUID URN", (copy) => (copy.serialNumber = "rustdesk-id-0.3.0")],
  ["an exception written as a licence identifier", (copy) => {
    copy.components[0].licenses = [{ license: { id: "GPL-3.0-or-later WITH GCC-exception-3.1" } }];
  }],
  ["a hash that is not 64 hex digits", (copy) => (copy.components[0].hashes[0].content = "e0a1")],
  ["a field CycloneDX does not have", (copy) => (copy.components[0].debianPackage = "mingw-w64-x86-64-dev")],
  ["no format", (copy) => delete copy.bomFormat],
];
for (const [what, breakIt] of broken) {
  const copy = structuredClone(bill);
  breakIt(copy);
  if ((await validator.validate(JSON.stringify(copy))) === null) {
    problems.push(`the validator accepts a bill with ${what}`);
  }
}
// broken copy | what it breaks, for the checks above
// A component of GCC's code, found by its Debian package.
const gccIndex = bill.components.findIndex((component) => {
  const debianPackage = component.properties?.find((p) => p.name === "debian:package")?.value;
  return debianPackage && sourceOf(debianPackage).gcc;
});
const lastShipped = [...shipped.keys()].at(-1);
const unchecked = [
  ["a program shipped left out", (copy) => {
    copy.components = copy.components.filter((component) => component.name !== lastShipped);
    copy.dependencies = copy.dependencies.filter((entry) => entry.ref !== lastShipped);
    copy.dependencies[0].dependsOn = copy.dependencies[0].dependsOn.filter((ref) => ref !== lastShipped);
  }],
  ["a program's bytes not the ones shipped", (copy) => {
    const program = copy.components.find((component) => component.name === lastShipped);
    if (program) program.hashes[0].content = "0".repeat(64);
  }],
  ["a library under no program", (copy) => {
    for (const entry of copy.dependencies) entry.dependsOn = entry.dependsOn.filter((ref) => ref !== gccRef);
  }],
  ["a component left out of the dependencies", (copy) => copy.dependencies.pop()],
  ["a component whose dependencies are not listed", (copy) => delete copy.dependencies.at(-1).dependsOn],
  ["the Debian package's version", (copy) => {
    copy.components[gccIndex].version = copy.components[gccIndex].properties[0].value.split(" ")[1];
  }],
  ["GCC's runtime by its packaging", (copy) => {
    const [name, version] = copy.components[gccIndex].properties[1].value.split(" ");
    copy.components[gccIndex].version = version;
    copy.components[gccIndex].purl = `pkg:deb/debian/${name}@${version}?arch=source`;
  }],
];
if (gccIndex < 0) problems.push("no component of GCC's");
const gccRef = bill.components[gccIndex]?.["bom-ref"];
for (const [what, breakIt] of gccIndex < 0 ? [] : unchecked) {
  const copy = structuredClone(bill);
  breakIt(copy);
  if (!billProblems(copy).length) problems.push(`a bill with ${what} passes`);
}

if (problems.length) {
  for (const problem of problems) console.log(problem);
  process.exit(1);
}
console.log(
  `${billPath}: valid CycloneDX ${bill.specVersion}; ${[...shipped.keys()].join(" and ")}, ` +
    `${bill.components.length - shipped.size} linked components`,
);
