// Checks the CI workflow without a forge: the forge's workflow schema (with
// @action-validator/core), then what this project needs of it -- the Linux
// job builds in Debian 12 and in Debian 13, in a container that lets Wine
// run without address randomisation, makes the release in a checkout
// of the whole history, and uploads the release (ZIP and MSI) and the test
// kit from Debian 12 alone, and every Windows job runs the kit's own run-tests.cmd, installs the
// MSI silently, runs the installed .exe from PowerShell and from cmd, 64- and
// 32-bit, finding it through ProgramW6432, runs the PowerShell scripts
// (powershell\rustdesk-id-*.ps1) in Constrained Language Mode too, installs the recorder
// (DAILY_RECORD=1), runs its task and reads its events, turns it off with
// DAILY_RECORD=0 alone, sees REINSTALL without the product and the recorder
// in another folder refused, and removes the MSI silently. Then
// makes sure the checks can fail: each broken copy in the table below must
// be rejected.
//
// Usage: node check_ci_workflow.mjs PACKAGES_DIR WORKFLOW KIT_RUNNER
//   PACKAGES_DIR  where `npm ci` installed package.json's packages
//   KIT_RUNNER    the source of the kit's runner (tests/kit/run-tests.cmd.in)
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { basename, resolve } from "node:path";

const [packagesDir, workflowPath, kitRunnerPath] = process.argv.slice(2);
if (!kitRunnerPath) {
  console.error("usage: node check_ci_workflow.mjs PACKAGES_DIR WORKFLOW KIT_RUNNER");
  process.exit(2);
}
const require = createRequire(resolve(packagesDir, "package.json"));
const { validateWorkflow } = require("@action-validator/core");
const YAML = require("yaml");

// The name the kit gives its runner: the template's, without ".in".
const kitRunner = basename(kitRunnerPath).replace(/\.in$/, "");
readFileSync(kitRunnerPath); // it must exist

// The schema's verdicts nest: "none of these shapes fit, each for these
// reasons". The shape with the fewest reasons is the one that was meant.
function schemaErrors(errors, into = []) {
  for (const error of errors) {
    const before = into.length;
    if (error.states?.length) {
      const closest = error.states.reduce((a, b) => (b.errors.length < a.errors.length ? b : a));
      schemaErrors(closest.errors, into);
    }
    if (into.length === before)
      into.push(`schema: ${error.path || "/"}: ${error.detail || error.title}`);
  }
  return into;
}

const steps = (job) => (Array.isArray(job.steps) ? job.steps : []);
const uses = (step, action) => typeof step.uses === "string" && step.uses.startsWith(`${action}@`);
const runs = (step, pattern) => typeof step.run === "string" && pattern.test(step.run);

// The artifact names an upload step carries the given files under.
function uploaded(job, pattern) {
  return steps(job)
    .filter(
      (step) => uses(step, "actions/upload-artifact") && pattern.test(String(step.with?.path)),
    )
    .map((step) => step.with.name);
}

function downloads(job, name) {
  return steps(job).some(
    (step) => uses(step, "actions/download-artifact") && step.with?.name === name,
  );
}

// The runner images a job runs on: its runs-on, or the matrix it names.
function images(job) {
  const runsOn = job["runs-on"];
  const matrixKey = /^\$\{\{\s*matrix\.([\w-]+)\s*\}\}$/.exec(String(runsOn));
  if (matrixKey) {
    const values = job.strategy?.matrix?.[matrixKey[1]];
    return Array.isArray(values) ? values.map(String) : [];
  }
  return typeof runsOn === "string" ? [runsOn] : [];
}

// The images a job's container runs: its image, or one for each value of
// the matrix key it names; and that key.
function containers(job) {
  const image = String(job.container?.image ?? job.container ?? "");
  const matrix = /^(.*)\$\{\{\s*matrix\.([\w-]+)\s*\}\}(.*)$/.exec(image);
  if (!matrix) return { images: image ? [image] : [] };
  const values = job.strategy?.matrix?.[matrix[2]];
  const images = Array.isArray(values) ? values.map((value) => matrix[1] + value + matrix[3]) : [];
  return { images, key: matrix[2] };
}

function problems(text) {
  const found = schemaErrors(validateWorkflow(text).errors);
  let workflow;
  try {
    workflow = YAML.parse(text);
  } catch (error) {
    return [...found, `YAML: ${error.message}`];
  }
  const jobs = Object.entries(workflow?.jobs ?? {});

  const linux = jobs.filter(([, job]) => containers(job).images.includes("debian:12"));
  if (linux.length !== 1) {
    return [...found, `expected one job in a debian:12 container, found ${linux.length}`];
  }
  const [linuxId, linuxJob] = linux[0];
  const { images: debians, key } = containers(linuxJob);
  if (!debians.includes("debian:13")) found.push(`${linuxId}: does not run in debian:13 too`);
  // Only Debian 12's build is the release: uploads from the others would
  // clash with it, or replace it.
  const only12 = new RegExp(`^\\s*matrix\\.${key}\\s*==\\s*(12|'12'|"12")\\s*$`);
  if (debians.length > 1) {
    for (const step of steps(linuxJob).filter((step) => uses(step, "actions/upload-artifact"))) {
      if (!only12.test(String(step.if ?? "")))
        found.push(`${linuxId}: uploads "${step.with?.name}" from other releases than Debian 12`);
    }
  }
  // Wine runs with address randomisation off, which Docker's default seccomp
  // filter refuses.
  if (!/--security-opt[ =]seccomp=unconfined/.test(String(linuxJob.container?.options ?? ""))) {
    found.push(`${linuxId}: its container keeps Docker's seccomp filter, which refuses setarch -R`);
  }
  if (!steps(linuxJob).some((step) => runs(step, /(^|\s)(bash )?\.ci\/run\s*$/m))) {
    found.push(`${linuxId}: runs no .ci/run`);
  }
  // scripts/release.sh makes no release in a shallow clone.
  const whole = (step) => uses(step, "actions/checkout") && String(step.with?.["fetch-depth"]) === "0";
  if (
    steps(linuxJob).some((step) => runs(step, /scripts\/release\.sh/)) &&
    !steps(linuxJob).some(whole)
  ) {
    found.push(`${linuxId}: makes the release in a checkout without the whole history (fetch-depth: 0)`);
  }
  const kit = uploaded(linuxJob, /rustdesk-id-\*-tests\.zip/);
  const release = uploaded(linuxJob, /rustdesk-id-\*-win64\.zip[\s\S]*\.sha256/);
  if (kit.length !== 1)
    found.push(`${linuxId}: uploads the test kit ${kit.length} times, not once`);
  if (release.length !== 1) {
    found.push(
      `${linuxId}: uploads the release ZIP and its .sha256 ${release.length} times, not once`,
    );
  }
  const releasePaths = steps(linuxJob)
    .filter((step) => uses(step, "actions/upload-artifact") && release.includes(step.with?.name))
    .flatMap((step) => String(step.with.path).split(/\s+/));
  for (const file of ["rustdesk-id-*-x64.msi", "rustdesk-id-*-x64.msi.sha256"]) {
    if (!releasePaths.some((path) => path.endsWith(`/${file}`)))
      found.push(`${linuxId}: the release does not carry ${file}`);
  }

  const windows = jobs.filter(([, job]) =>
    images(job).some((image) => image.startsWith("windows")),
  );
  const covered = new Set(windows.flatMap(([, job]) => images(job)));
  for (const image of ["windows-2022", "windows-2025"]) {
    if (!covered.has(image)) found.push(`no Windows job runs on ${image}`);
  }
  const cmdRunsKit = new RegExp(`(^|[\\s"\\\\])${kitRunner.replace(".", "\\.")}(\\s|"|$)`, "m");
  const exe = /rustdesk-id\.exe/;
  const expected = /RUSTDESK_NOT_FOUND/;
  for (const [id, job] of windows) {
    const needs = [job.needs ?? []].flat();
    if (!needs.includes(linuxId)) found.push(`${id}: does not wait for ${linuxId}`);
    if (kit.length === 1 && !downloads(job, kit[0]))
      found.push(`${id}: does not download the kit "${kit[0]}"`);
    if (release.length === 1 && !downloads(job, release[0])) {
      found.push(`${id}: does not download the release "${release[0]}"`);
    }
    // With the repository checked out, a run-tests.cmd could come from
    // somewhere other than the kit.
    if (steps(job).some((step) => uses(step, "actions/checkout")))
      found.push(`${id}: checks out the repository`);
    const shell = (name) => steps(job).filter((step) => step.shell === name);
    if (!shell("cmd").some((step) => runs(step, cmdRunsKit)))
      found.push(`${id}: runs no ${kitRunner} from cmd`);
    for (const name of ["powershell", "cmd"]) {
      if (!shell(name).some((step) => runs(step, exe) && runs(step, expected))) {
        found.push(`${id}: does not check the released .exe's line from ${name}`);
      }
    }
    // Installed and removed as a fleet would: silently.
    for (const [what, action] of [
      ["install", "i"],
      ["remove", "x"],
    ]) {
      const silent = new RegExp(`msiexec(\\.exe)?\\b.*/${action}\\b.*/qn\\b`, "i");
      if (!steps(job).some((step) => runs(step, silent)))
        found.push(`${id}: does not ${what} the MSI silently (msiexec /${action} ... /qn)`);
    }
    // A 32-bit host sees Program Files (x86) in ProgramFiles.
    const programFiles = /(\$env:ProgramFiles|%ProgramFiles%)\\rustdesk-id/i;
    if (steps(job).some((step) => runs(step, programFiles)))
      found.push(`${id}: finds the tool through ProgramFiles, not ProgramW6432`);
    for (const [name, host] of [
      ["PowerShell", /SysWOW64\\WindowsPowerShell\\v1\.0\\powershell\.exe/i],
      ["cmd", /SysWOW64\\cmd\.exe/i],
    ]) {
      if (!steps(job).some((step) => runs(step, host) && runs(step, exe) && runs(step, expected)))
        found.push(`${id}: does not check the installed .exe's line from the 32-bit ${name}`);
    }
    // As an App Control or AppLocker script policy runs them.
    const scripts = /powershell\\rustdesk-id-(line|last)\.ps1/;
    const constrained = /LanguageMode = 'ConstrainedLanguage'/;
    if (!shell("powershell").some((step) => runs(step, scripts) && runs(step, constrained)))
      found.push(`${id}: does not run the PowerShell scripts in Constrained Language Mode`);

    // The recorder, which Wine cannot show whole: installed with
    // DAILY_RECORD=1 and its task run in that same step (directly or
    // through a helper another step defines), its events read; turned off
    // with DAILY_RECORD=0 alone, as the package must set REINSTALL=ALL
    // itself; refused (1603) where the product is not installed, and in
    // another folder.
    const texts = steps(job).map((step) => (typeof step.run === "string" ? step.run : ""));
    const runsTask = /schtasks(\.exe)?\s+\/Run\s+\/TN\s+rustdesk-id-record\b/i;
    const runners = helpers(texts, runsTask);
    const runsTaskIn = (text) =>
      runsTask.test(text) ||
      runners.some((name) => new RegExp(`(^|[\\s(])${name}\\b`, "m").test(text));
    const installs = (text, daily) =>
      msiexecLines(text, "i").some((line) => line.includes(`DAILY_RECORD=${daily}`));
    if (!texts.some((text) => installs(text, 1) && runsTaskIn(text))) {
      found.push(`${id}: does not install with DAILY_RECORD=1 and run the task rustdesk-id-record`);
    }
    const events = /Get-WinEvent\s+-FilterHashtable\s+@\{[^}]*ProviderName\s*=\s*'rustdesk-id'/;
    if (!texts.some((text) => events.test(text))) {
      found.push(
        `${id}: does not read the recorder's events (Get-WinEvent, ProviderName 'rustdesk-id')`,
      );
    }
    const off = texts
      .flatMap((text) => msiexecLines(text, "i"))
      .filter((line) => line.includes("DAILY_RECORD=0"));
    if (off.length === 0 || off.some((line) => /REINSTALL=/i.test(line))) {
      found.push(
        `${id}: does not turn the record off with msiexec /i ... DAILY_RECORD=0 alone (no REINSTALL)`,
      );
    }
    for (const [what, pattern] of [
      ["REINSTALL without the product", /REINSTALL=ALL/],
      [
        "DAILY_RECORD=1 in another folder",
        /DAILY_RECORD=1.*INSTALLFOLDER=|INSTALLFOLDER=.*DAILY_RECORD=1/,
      ],
    ]) {
      // The arguments may be a table's, the msiexec line taking them in turn.
      const refused = (text) =>
        /msiexec/i.test(text) &&
        /\b1603\b/.test(text) &&
        text.split("\n").some((line) => /\/i\b.*\/qn\b/.test(line) && pattern.test(line));
      if (!texts.some(refused)) found.push(`${id}: does not check that ${what} is refused (1603)`);
    }
  }
  return found;
}

// The lines of a step that run msiexec (or a helper named after it) with
// /ACTION and /qn.
function msiexecLines(text, action) {
  const silent = new RegExp(`msiexec(\\.exe)?\\b.*/${action}\\b.*/qn\\b`, "i");
  return text.split("\n").filter((line) => silent.test(line));
}

// The PowerShell functions defined in these steps whose bodies (up to the
// next definition) match the pattern.
function helpers(texts, pattern) {
  const names = [];
  for (const text of texts) {
    const parts = text.split(/^\s*function\s+/m).slice(1);
    for (const part of parts) {
      const name = /^([\w-]+)/.exec(part)?.[1];
      if (name && pattern.test(part)) names.push(name);
    }
  }
  return names;
}

// Broken copies of the workflow, each of which must be rejected: the text
// `from` (which must still be in the workflow) is replaced by `to`, its first
// occurrence, or every one where the row says "everywhere" (the collecting
// samples run the installed .exe from the 32-bit hosts too).
const broken = [
  ["a misspelled key", "runs-on: ubuntu-latest", "runs_on: ubuntu-latest"],
  [
    "a step that both uses an action and runs a command",
    "- uses: actions/checkout@v4",
    "- uses: actions/checkout@v4\n        run: git status",
  ],
  ["an unknown event", "workflow_dispatch:", "workflow_dispatched:"],
  ["the Linux job outside Debian 12", "debian: [12, 13]", "debian: [11, 13]"],
  ["the Linux job outside Debian 13", "debian: [12, 13]", "debian: [12]"],
  ["the release uploaded from Debian 13 too", "        if: matrix.debian == 12\n", ""],
  ["the Linux job's container filtered", "      options: --security-opt seccomp=unconfined\n", ""],
  ["the Linux job not running .ci/run", "run: bash .ci/run", "run: scripts/test.sh"],
  ["the release made in a shallow checkout", "fetch-depth: 0", "fetch-depth: 1"],
  ["windows-2025 left out", "[windows-2022, windows-2025]", "[windows-2022]"],
  [
    "the kit uploaded under another name",
    "name: test-kit\n          path:",
    "name: kit\n          path:",
  ],
  ["the Windows jobs running another runner", `call ${kitRunner}`, "call run-all.cmd"],
  [
    "a Windows job with the repository checked out",
    "      # No checkout:",
    "      - uses: actions/checkout@v4\n      # No checkout:",
  ],
  [
    "no check of the line from cmd",
    'if not "%RUSTDESK_ID%"=="RUSTDESK_NOT_FOUND"',
    'if not "%RUSTDESK_ID%"==""',
  ],
  ["the MSI left out of the release", "            dist/rustdesk-id-*-x64.msi\n", ""],
  ["the MSI installed with a dialog", "/i `\"$msi`\" /qn", "/i `\"$msi`\"", "everywhere"],
  ["the MSI not removed silently", "/x $code /qn", "/x $code", "everywhere"],
  [
    "the tool found through ProgramFiles",
    '$exe = "$env:ProgramW6432\\rustdesk-id\\rustdesk-id.exe"',
    '$exe = "$env:ProgramFiles\\rustdesk-id\\rustdesk-id.exe"',
  ],
  [
    "the 64-bit PowerShell for the 32-bit one",
    "SysWOW64\\WindowsPowerShell",
    "System32\\WindowsPowerShell",
    "everywhere",
  ],
  ["the 64-bit cmd for the 32-bit one", "SysWOW64\\cmd.exe", "System32\\cmd.exe", "everywhere"],
  [
    "the PowerShell scripts in Full Language Mode alone",
    "LanguageMode = 'ConstrainedLanguage'",
    "LanguageMode = 'FullLanguage'",
    "everywhere",
  ],
  [
    "the recorder's task never run",
    "schtasks.exe /Run /TN rustdesk-id-record",
    "schtasks.exe /Query /TN rustdesk-id-record",
  ],
  ["no install with DAILY_RECORD=1", '/qn DAILY_RECORD=1"', '/qn"', "everywhere"],
  [
    "the recorder's events not read",
    "Get-WinEvent -FilterHashtable @{ LogName = 'Application'; ProviderName = 'rustdesk-id' }",
    "Get-WinEvent -LogName Application",
  ],
  [
    "the record turned off with the documented REINSTALL",
    "/qn DAILY_RECORD=0",
    "/qn REINSTALL=ALL REINSTALLMODE=omus DAILY_RECORD=0",
  ],
  ["the refusals expected to succeed", "$case.Arguments $log 1603", "$case.Arguments $log 0"],
];

const text = readFileSync(workflowPath, "utf8");
let failed = false;
const actual = problems(text);
if (actual.length > 0) {
  failed = true;
  console.log(`${workflowPath}:`);
  for (const problem of actual) console.log(`  ${problem}`);
} else {
  console.log(`${workflowPath}: valid, and every Windows job runs the kit's ${kitRunner}`);
}
for (const [what, from, to, where] of broken) {
  if (!text.includes(from)) {
    failed = true;
    console.log(`broken copy "${what}": the workflow no longer holds ${JSON.stringify(from)}`);
  } else {
    const copy = where === "everywhere" ? text.replaceAll(from, to) : text.replace(from, to);
    if (problems(copy).length === 0) {
      failed = true;
      console.log(`broken copy "${what}": accepted`);
    }
  }
}
if (!failed) console.log(`${broken.length} broken copies, each rejected`);
process.exit(failed ? 1 : 0);
