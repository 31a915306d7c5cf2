# What the scripts' tests share, dot-sourced by each: a case runs the
# script for real in a PowerShell of its own, in Full Language Mode (the
# file run as a file) or in Constrained Language Mode (its text given to a
# PowerShell put in that mode, as docs/collecting-ids.md shows, since a file
# may run in Full Language Mode again), in the environment of the host the
# case names, with a culture, and on Linux a time zone and a fixed clock.
# Stand-ins for reg.exe, icacls.exe, taskkill.exe and rustdesk-id.exe come
# first on PATH, and note each call in a log. A case passes when the
# script's output is the expected line alone, nothing is written to
# standard error (a call Constrained Language Mode refuses writes there and
# goes on) and the exit status is the expected one.
# Windows PowerShell 5.1 and PowerShell 7 alike, in Full Language Mode.
Set-StrictMode -Version 2
$ErrorActionPreference = 'Stop'

$script:Failed = @()
$script:Passed = 0
$script:Skipped = @()
$script:CaseNumber = 0
$script:OnWindows = $env:OS -eq 'Windows_NT'
$script:StandIns = Join-Path $PSScriptRoot 'stand-ins'

# A scratch folder of the test's own, emptied first; the shell that runs
# the cases (this one unless given).
function Initialize-ScriptTests([string] $Scratch, [string] $Shell) {
  if (Test-Path -LiteralPath $Scratch) { Remove-Item -LiteralPath $Scratch -Recurse -Force }
  $script:Scratch = (New-Item -ItemType Directory -Path $Scratch).FullName
  $script:Shell = if ($Shell) { $Shell } else { (Get-Process -Id $PID).Path }
  if ($script:OnWindows) { $script:StandIns = Install-WindowsStandIns (Join-Path $script:Scratch 'stand-ins') }
  "cases run by $script:Shell, stand-ins in $script:StandIns"
}

# On Windows the stand-ins are programs: one, compiled here by the .NET
# Framework's compiler, under each of the four names.
function Install-WindowsStandIns([string] $Folder) {
  New-Item -ItemType Directory -Path $Folder | Out-Null
  $csc = Join-Path $env:SystemRoot 'Microsoft.NET\Framework64\v4.0.30319\csc.exe'
  $program = Join-Path $Folder 'stand-in.exe'
  $said = & $csc /nologo /target:exe "/out:$program" (Join-Path $PSScriptRoot 'stand-ins\StandIn.cs') 2>&1
  if ($LASTEXITCODE -ne 0) { throw "csc failed: $said" }
  foreach ($name in 'reg.exe', 'icacls.exe', 'taskkill.exe', 'rustdesk-id.exe') { Copy-Item -LiteralPath $program (Join-Path $Folder $name) }
  $Folder
}

function Skip-Case([string] $What, [string] $Why) {
  $script:Skipped += "${What}: $Why"
  "SKIP ${What}: $Why"
}

# A new folder for one case, with the Program Files folders of a 64-bit
# Windows in it.
function New-CaseFolder {
  $script:CaseNumber++
  $folder = Join-Path $script:Scratch ('case-{0:d3}' -f $script:CaseNumber)
  foreach ($part in 'Program Files', 'Program Files (x86)', 'registry') { New-Item -ItemType Directory -Path (Join-Path $folder $part) | Out-Null }
  (Get-Item -LiteralPath $folder).FullName
}

# The environment variables of a host: a 64-bit process, a 32-bit one on
# 64-bit Windows (ProgramFiles is Program Files (x86); ProgramW6432 still
# Program Files), or 32-bit Windows (no ProgramW6432, no ProgramFiles(x86)).
function Get-HostEnvironment([string] $Kind, [string] $Folder) {
  $64 = Join-Path $Folder 'Program Files'
  $32 = Join-Path $Folder 'Program Files (x86)'
  switch ($Kind) {
    '64-bit' { @{ 'ProgramFiles' = $64; 'ProgramW6432' = $64; 'ProgramFiles(x86)' = $32 } }
    '32-bit' { @{ 'ProgramFiles' = $32; 'ProgramW6432' = $64; 'ProgramFiles(x86)' = $32 } }
    '32-bit Windows' { @{ 'ProgramFiles' = $64; 'ProgramW6432' = $null; 'ProgramFiles(x86)' = $null } }
    default { throw "no host '$Kind'" }
  }
}

# The values of registry keys as reg.exe's stand-in gives them: for each
# key (HKLM\...), its values' lines as reg query prints them.
function Write-Registry([string] $Folder, [hashtable] $Keys) {
  foreach ($key in $Keys.Keys) {
    $lines = foreach ($name in $Keys[$key].Keys) {
      $value = $Keys[$key][$name]
      if ($value -is [int]) { '    {0}    REG_DWORD    0x{1:x}' -f $name, $value } else { "    $name    REG_SZ    $value" }
    }
    $file = Join-Path (Join-Path $Folder 'registry') ($key -replace '\\', '#')
    Set-Content -LiteralPath $file -Value @($lines) -Encoding Ascii
  }
}

# A time zone whose offset from UTC went from $From to $To minutes
# $MinutesAgo minutes ago, as a clock going forward or back: a zone file
# made by zic, for TZ. Linux only.
function New-ShiftedZone([string] $Folder, [int] $From, [int] $To, [int] $MinutesAgo) {
  $until = (Get-Date).ToUniversalTime().AddMinutes(-$MinutesAgo).ToString('yyyy MMM d HH:mm:ss', [cultureinfo]::InvariantCulture)
  $offset = { param($minutes) '{0}{1}:{2:d2}' -f $(if ($minutes -lt 0) { '-' } else { '' }), [math]::Truncate([math]::Abs($minutes) / 60), ([math]::Abs($minutes) % 60) }
  $source = Join-Path $Folder 'zone.txt'
  Set-Content -LiteralPath $source -Encoding Ascii -Value "Zone Shifted $(& $offset $From) - BEFORE ${until}u", "`t$(& $offset $To) - AFTER"
  $said = & zic -d $Folder $source 2>&1
  if ($LASTEXITCODE -ne 0) { throw "zic: $said" }
  Join-Path $Folder 'Shifted'
}

function ConvertTo-Quoted([string] $Text) { "'" + ($Text -replace "'", "''") + "'" }

# Runs $Script once. $Environment: variables set (or, $null, removed)
# inside the session before the script runs, as Windows resets some of
# those given to a new process; $Zone and $Clock (frozen, UTC,
# 'yyyy-MM-dd HH:mm:ss') only on Linux, through TZ and faketime. Gives back
# the output lines after the session's own first line (its language mode
# and culture, checked), standard error and the exit status.
function Invoke-Script([string] $Script, [string] $Mode, [hashtable] $Environment, [string] $Culture, [string] $Zone, [string] $Clock) {
  $prelude = @()
  foreach ($name in $Environment.Keys) {
    if ($null -eq $Environment[$name]) { $prelude += "Remove-Item -LiteralPath $(ConvertTo-Quoted "Env:$name") -ErrorAction SilentlyContinue" }
    else { $prelude += "Set-Item -LiteralPath $(ConvertTo-Quoted "Env:$name") -Value $(ConvertTo-Quoted $Environment[$name])" }
  }
  $prelude += "`$env:PATH = $(ConvertTo-Quoted ($script:StandIns + [IO.Path]::PathSeparator)) + `$env:PATH"
  if ($Culture) { $prelude += "[cultureinfo]::CurrentCulture = '$Culture'; [cultureinfo]::CurrentUICulture = '$Culture'" }
  if ($Mode -eq 'ConstrainedLanguage') {
    $prelude += "`$ExecutionContext.SessionState.LanguageMode = 'ConstrainedLanguage'"
    $run = "Invoke-Expression (Get-Content -Raw -LiteralPath $(ConvertTo-Quoted $Script))"
  } else {
    $run = "& $(ConvertTo-Quoted $Script); exit `$LASTEXITCODE"
  }
  $prelude += "`"session: `$(`$ExecutionContext.SessionState.LanguageMode) `$((Get-Culture).Name)`""
  $text = (@($prelude) + $run) -join "`n"
  $arguments = '-NoProfile -NonInteractive -ExecutionPolicy Bypass -OutputFormat Text -EncodedCommand ' +
    [Convert]::ToBase64String([Text.Encoding]::Unicode.GetBytes($text))
  $start = New-Object System.Diagnostics.ProcessStartInfo
  if ($Clock) {
    $start.FileName = 'faketime'
    $start.Arguments = "-f `"$Clock`" `"$script:Shell`" $arguments"
    # The files' times as they are; the monotonic clock too, for waits.
    $start.EnvironmentVariables['NO_FAKE_STAT'] = '1'
    $start.EnvironmentVariables['FAKETIME_DONT_FAKE_MONOTONIC'] = '1'
  } else {
    $start.FileName = $script:Shell
    $start.Arguments = $arguments
  }
  if ($Zone) { $start.EnvironmentVariables['TZ'] = $Zone }
  $start.UseShellExecute = $false
  $start.RedirectStandardOutput = $true
  $start.RedirectStandardError = $true
  $start.RedirectStandardInput = $true
  $process = [Diagnostics.Process]::Start($start)
  $process.StandardInput.Close()
  $out = $process.StandardOutput.ReadToEndAsync()
  $err = $process.StandardError.ReadToEndAsync()
  # A guard against a hang, not a measure of speed.
  if (-not $process.WaitForExit(300000)) {
    $process.Kill()
    throw "$Script did not end within 300 s"
  }
  $process.WaitForExit()
  $lines = @($out.Result -split '\r?\n' | Where-Object { $_ -ne '' })
  $session = "session: $Mode $(if ($Culture) { $Culture } else { (Get-Culture).Name })"
  $problems = @()
  if ($lines.Count -eq 0 -or $lines[0] -cne $session) { $problems += "the session said '$(if ($lines.Count) { $lines[0] })', not '$session'" }
  @{ Out = (@($lines | Select-Object -Skip 1) -join '|'); Error = $err.Result.Trim(); Status = $process.ExitCode; Problems = $problems }
}

# The stand-ins' calls in this case, each as its fields.
function Get-StandInCalls([string] $Log) {
  if (-not (Test-Path -LiteralPath $Log)) { return @() }
  @(Get-Content -LiteralPath $Log | ForEach-Object { , ($_ -split "`t") })
}

function Test-Result([string] $What, $Result, [string] $Out, [int] $Status, [string[]] $More) {
  $problems = @($Result.Problems) + @($More | Where-Object { $_ })
  if ($Result.Out -cne $Out) { $problems += "printed '$($Result.Out)', expected '$Out'" }
  if ($Result.Status -ne $Status) { $problems += "exit status $($Result.Status), expected $Status" }
  if ($Result.Error) { $problems += "wrote to standard error: $($Result.Error)" }
  if ($problems.Count -eq 0) {
    $script:Passed++
    "ok   ${What}: '$Out', exit status $Status"
  } else {
    $script:Failed += $What
    "FAIL ${What}: $($problems -join '; ')"
  }
}

# The last line, and the exit status: 1 when a case failed.
function Complete-ScriptTests([string] $Name) {
  $skipped = if ($script:Skipped.Count) { ", $($script:Skipped.Count) skipped ($($script:Skipped -join '; '))" } else { '' }
  if ($script:Failed.Count) {
    "${Name}: FAILED $($script:Failed.Count) of $($script:Passed + $script:Failed.Count) cases$skipped"
    exit 1
  }
  "${Name}: all $script:Passed cases passed$skipped"
  exit 0
}
