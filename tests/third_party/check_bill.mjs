// Checks the software bill of materials that scripts/third-party.mjs makes
// for the .exe: valid against the CycloneDX 1.5 JSON schema by the CycloneDX
// project's own library (its strict validator, which also rejects unknown
// fields), the .exe as the main component with its SHA-256, and every linked
// component with a version, a licence and its Debian source as a package
// URL. Then makes sure the validator can fail: each broken copy in the table
// below must be rejected.
//
// Usage: node check_bill.mjs PACKAGES_DIR BILL EXE
//   PACKAGES_DIR  where `npm ci` installed package.json's packages
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { resolve } from "node:path";

const [packagesDir, billPath, exePath] = process.argv.slice(2);
if (!exePath) {
  console.error("usage: node check_bill.mjs PACKAGES_DIR BILL EXE");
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

const exeHash = createHash("sha256").update(readFileSync(exePath)).digest("hex");
const main = bill.metadata?.component;
const mainHash = main?.hashes?.find((hash) => hash.alg === "SHA-256")?.content;
if (mainHash !== exeHash) problems.push(`the main component's SHA-256 is ${mainHash}, the .exe's ${exeHash}`);
if (!bill.components?.length) problems.push("no linked component");
for (const component of bill.components ?? []) {
  const name = component.name;
  if (!component.version) problems.push(`${name}: no version`);
  if (!component.licenses?.length) problems.push(`${name}: no licence`);
  if (!/^pkg:deb\/debian\/[^/@]+@[^?]+\?arch=/.test(component.purl ?? "")) {
    problems.push(`${name}: no Debian package URL: ${component.purl}`);
  }
}
const refs = new Set((bill.components ?? []).map((component) => component["bom-ref"]));
const dependsOn = bill.dependencies?.find((entry) => entry.ref === main?.["bom-ref"])?.dependsOn ?? [];
if (dependsOn.length !== refs.size || !dependsOn.every((ref) => refs.has(ref))) {
  problems.push("the .exe's dependencies are not the linked components");
}

// broken copy | what it breaks
const broken = [
  ["a serial number that is no UUID URN", (copy) => (copy.serialNumber = "rustdesk-id-0.3.0")],
  ["an exception written as a licence identifier", (copy) => {
    copy.components[0].licenses = [{ license: { id: "GPL-3.0-or-later WITH GCC-exception-3.1" } }];
  }],
  ["a hash that is not 64 hex digits", (copy) => (copy.metadata.component.hashes[0].content = "e0a1")],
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

if (problems.length) {
  for (const problem of problems) console.log(problem);
  process.exit(1);
}
console.log(`${billPath}: valid CycloneDX ${bill.specVersion}; ${bill.components.length} linked components`);
