# Everything the project ships or runs in PowerShell parses, by
# PowerShell's own parser: every ```powershell block of README.md and of the
# documents in docs/, every .ps1 file, and every PowerShell step of the
# workflows in .github/workflows/ (and the scripts such a step writes out as
# a single-quoted here-string). Each is found afresh, so a new one needs no
# list. First, the finder and the parser on a fault of each kind, so that a
# finder that finds nothing cannot pass.
# Usage: parse.tests.ps1 -Source REPOSITORY -Scratch DIR [-Shell POWERSHELL]
param([Parameter(Mandatory)] [string] $Source, [Parameter(Mandatory)] [string] $Scratch, [string] $Shell)
Set-StrictMode -Version 2
$ErrorActionPreference = 'Stop'
$Parser = [System.Management.Automation.Language.Parser]

# The blocks of a Markdown text, each as @{ Line; Text }: fenced with
# ```powershell (or pwsh, ps1), indented or not, as in a list.
function Get-MarkdownBlocks([string] $Text) {
  $lines = $Text -split '\r?\n'
  for ($i = 0; $i -lt $lines.Count; $i++) {
    if ($lines[$i] -match '^(\s*)```\s*(powershell|pwsh|ps1)\s*$') {
      $indent = $Matches[1].Length
      $start = $i + 1
      $body = @()
      for ($i++; $i -lt $lines.Count -and $lines[$i] -notmatch '^\s*```\s*$'; $i++) {
        $body += if ($lines[$i].Length -ge $indent) { $lines[$i].Substring($indent) } else { $lines[$i].TrimStart() }
      }
      @{ Line = $start + 1; Text = $body -join "`n" }
    }
  }
}

# The run blocks of a workflow's PowerShell steps (shell: powershell or
# pwsh), each as @{ Line; Text }, its GitHub expressions (${{ ... }}) made
# strings.
function Get-WorkflowBlocks([string] $Text) {
  $lines = $Text -split '\r?\n'
  for ($i = 0; $i -lt $lines.Count; $i++) {
    if ($lines[$i] -notmatch '^(\s*)run:\s*\|\s*$') { continue }
    $indent = $Matches[1].Length
    # The step: from its "- " line (two to the left) to the next one.
    $first = $i
    while ($first -gt 0 -and $lines[$first] -notmatch "^\s{$([math]::Max(0, $indent - 2))}- ") { $first-- }
    $last = $i + 1
    while ($last -lt $lines.Count -and ($lines[$last].Trim() -eq '' -or ($lines[$last] -match '^(\s*)' -and $Matches[1].Length -gt $indent))) { $last++ }
    $step = $lines[$first..($last - 1)]
    $shell = @($step | Where-Object { $_ -match "^\s{$indent}shell:\s*(\S+)" } | ForEach-Object { ($_ -split ':\s*', 2)[1].Trim() })
    if ($shell.Count -eq 1 -and $shell[0] -match '^(powershell|pwsh)$') {
      $body = @($lines[($i + 1)..($last - 1)] | ForEach-Object { if ($_.Length -gt $indent + 2) { $_.Substring($indent + 2) } else { '' } })
      @{ Line = $i + 2; Text = ($body -join "`n") -replace '\$\{\{[^}]*\}\}', 'GITHUB_EXPRESSION' }
    }
    $i = $last - 1
  }
}

# Parse errors of a text, as 'WHERE:LINE: message'; and of the scripts it
# writes out (Set-Content with a .ps1 path and a single-quoted here-string).
function Get-ParseErrors([string] $Where, [int] $FirstLine, [string] $Text) {
  $tokens = $null
  $errors = $null
  $ast = $Parser::ParseInput($Text, [ref] $tokens, [ref] $errors)
  foreach ($parseError in $errors) { "${Where}:$($FirstLine + $parseError.Extent.StartLineNumber - 1): $($parseError.Message)" }
  $written = $ast.FindAll({ param($node) $node -is [System.Management.Automation.Language.CommandAst] -and
      $node.GetCommandName() -eq 'Set-Content' -and "$($node.Extent.Text)" -match '\.ps1' }, $true)
  foreach ($command in $written) {
    foreach ($element in $command.CommandElements) {
      if ($element -is [System.Management.Automation.Language.StringConstantExpressionAst] -and $element.StringConstantType -eq 'SingleQuotedHereString') {
        Get-ParseErrors "$Where (the script it writes)" ($FirstLine + $element.Extent.StartLineNumber) $element.Value
      }
    }
  }
}

$failed = @()
$checked = 0

# The finder and the parser, each on a fault.
$markdown = "Text`n`n- A list:`n`n  ``````powershell`n  if (`$true) {`n  ``````"
$workflow = "jobs:`n  x:`n    steps:`n      - name: a`n        shell: powershell`n        run: |`n          `$a = @('`n      - name: b`n        shell: cmd`n        run: |`n          if (`n"
$writer = "Set-Content x.ps1 @'`nfunction f {`n'@"
foreach ($fault in @(
    @{ What = 'a Markdown block in a list'; Errors = @(Get-MarkdownBlocks $markdown | ForEach-Object { Get-ParseErrors 'fault' $_.Line $_.Text }) },
    @{ What = 'a workflow step (and not its cmd step)'; Errors = @(Get-WorkflowBlocks $workflow | ForEach-Object { Get-ParseErrors 'fault' $_.Line $_.Text }) },
    @{ What = 'a script written out'; Errors = @(Get-ParseErrors 'fault' 1 $writer) })) {
  if ($fault.Errors.Count -eq 0) { $failed += "the check found no error in $($fault.What) that does not parse" }
}

$sources = @()
foreach ($file in @(Get-Item -LiteralPath (Join-Path $Source 'README.md')) + @(Get-ChildItem -LiteralPath (Join-Path $Source 'docs') -Recurse -Filter '*.md')) {
  $sources += @(Get-MarkdownBlocks (Get-Content -Raw -LiteralPath $file.FullName) | ForEach-Object { $_['File'] = $file.FullName; $_ })
}
$markdownBlocks = $sources.Count
foreach ($file in Get-ChildItem -LiteralPath (Join-Path $Source '.github/workflows') -Filter '*.yml') {
  $sources += @(Get-WorkflowBlocks (Get-Content -Raw -LiteralPath $file.FullName) | ForEach-Object { $_['File'] = $file.FullName; $_ })
}
$workflowBlocks = $sources.Count - $markdownBlocks
# Every .ps1 but the build's and other tools' folders.
$scripts = @(Get-ChildItem -LiteralPath $Source -Recurse -Filter '*.ps1' -File |
  Where-Object { $_.FullName.Substring($Source.Length) -notmatch '^[\\/](build|\.git|node_modules)[\\/]|[\\/]node_modules[\\/]' })
foreach ($file in $scripts) { $sources += @{ File = $file.FullName; Line = 1; Text = Get-Content -Raw -LiteralPath $file.FullName } }

foreach ($found in $sources) {
  $relative = $found.File.Substring($Source.Length).TrimStart('\', '/')
  $errors = @(Get-ParseErrors $relative $found.Line $found.Text)
  $checked++
  if ($errors.Count) { $failed += $errors } else { "ok   ${relative}:$($found.Line)" }
}
foreach ($kind in @(@('```powershell blocks in README.md and docs/', $markdownBlocks), @('PowerShell steps in .github/workflows/', $workflowBlocks), @('.ps1 files', $scripts.Count))) {
  if ($kind[1] -eq 0) { $failed += "no $($kind[0]) found" }
}
if ($failed.Count) {
  $failed | ForEach-Object { "FAIL $_" }
  "PowerShell parse: FAILED: $($failed.Count) problems in $checked texts"
  exit 1
}
"PowerShell parse: all $checked texts parse ($markdownBlocks Markdown blocks, $workflowBlocks workflow steps, $($scripts.Count) .ps1 files)"
