# rustdesk-id-line.ps1: rustdesk-id.exe's line, unchanged, or one of this
# script's own words (TOOL_..., SCRIPT_...) when the tool could not answer;
# docs/collecting-ids.md says what each means. Exits with 0 when the line
# is an ID, 1 otherwise. Windows PowerShell 5.1 or PowerShell 7, 32- or
# 64-bit, as SYSTEM or an administrator. Cmdlets and programs, and of .NET
# only DateTime's UtcNow, which Constrained Language Mode allows: it runs in
# Full and in Constrained Language Mode.

# rustdesk-id.exe where the MSI installed it (its uninstall entry's
# InstallLocation, which another INSTALLFOLDER moves), else in
# C:\Program Files\rustdesk-id (through ProgramW6432, also from a 32-bit
# host); none on 32-bit Windows, which has no ProgramW6432 and cannot run
# the 64-bit tool.
function Find-RustDeskId {
  $entries = @()
  # reg.exe with /reg:64 reads the 64-bit registry from a 32-bit host too.
  foreach ($text in (reg.exe query 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall' /s /reg:64 2>$null)) {
    if ($text -match '^HKEY_') { $entries += @{} }
    elseif ($entries.Count -ne 0 -and $text -match '^\s+(DisplayName|InstallLocation)\s+REG_SZ\s+(.*?)\s*$') {
      $entries[-1][$Matches[1]] = $Matches[2]
    }
  }
  # A test build's entry says so after the name: "rustdesk-id (test build)".
  $folders = @($entries | Where-Object { $_['DisplayName'] -match '^rustdesk-id( \(.+\))?$' -and $_['InstallLocation'] } |
    ForEach-Object { $_['InstallLocation'] })
  if ($env:ProgramW6432) { $folders += Join-Path $env:ProgramW6432 'rustdesk-id' }
  foreach ($folder in $folders) {
    $exe = Join-Path $folder 'rustdesk-id.exe'
    if (Test-Path -LiteralPath $exe -PathType Leaf) { return $exe }
  }
}

function Get-RustDeskIdLine([int] $Seconds) {
  $exe = Find-RustDeskId
  if (-not $exe) { return 'TOOL_MISSING' }
  $folder = Split-Path -Parent $exe
  # The line goes through a file in a folder of this run's own, in the
  # tool's folder, where users may create nothing; it is left to SYSTEM and
  # Administrators before the file is made, so no user can read it either.
  # Folders of runs ended from outside go after ten minutes, counted in UTC:
  # in local time a folder made before the clocks go forward is an hour
  # older, and another run's would go while it runs. (Get-Date's local time
  # turned into UTC can be an hour out too, after the clocks go back.)
  $now = [datetime]::UtcNow
  Get-ChildItem -LiteralPath $folder -Directory -Filter 'run-*' |
    Where-Object { (New-TimeSpan -Start $_.CreationTimeUtc -End $now).TotalMinutes -gt 10 } |
    Remove-Item -Recurse -Force -ErrorAction SilentlyContinue
  $work = Join-Path $folder "run-$PID"
  Remove-Item -LiteralPath $work -Recurse -Force -ErrorAction SilentlyContinue
  try { New-Item -ItemType Directory -Path $work -ErrorAction Stop | Out-Null } catch { return 'SCRIPT_NOT_ADMIN' }
  try {
    icacls.exe $work /inheritance:r /grant:r '*S-1-5-18:(OI)(CI)F' '*S-1-5-32-544:(OI)(CI)F' 2>&1 | Out-Null
    if ($LASTEXITCODE -ne 0) { return 'SCRIPT_NOT_ADMIN' }
    $out = Join-Path $work 'line.txt'
    # Start-Process throws when Windows refuses to start it (a policy, an antivirus).
    $tool = try {
      Start-Process -FilePath $exe -WorkingDirectory $folder -NoNewWindow -PassThru `
        -RedirectStandardOutput $out -ErrorAction Stop
    } catch { $null }
    if ($null -eq $tool) { return 'TOOL_NOT_STARTED' }
    $tool | Wait-Process -Timeout $Seconds -ErrorAction SilentlyContinue
    if (-not $tool.HasExited) {
      # The whole tree: the tool alone would leave RustDesk.exe --get-id running.
      taskkill.exe /T /F /PID $tool.Id 2>&1 | Out-Null
      $tool | Wait-Process -Timeout 10 -ErrorAction SilentlyContinue
      return 'TOOL_TIMED_OUT'
    }
    $line = [string](Get-Content -LiteralPath $out -Raw -ErrorAction SilentlyContinue) -replace '[\r\n]+$', ''
    if ($line -eq '') { 'TOOL_NO_LINE' } else { $line }
  } finally {
    Remove-Item -LiteralPath $work -Recurse -Force -ErrorAction SilentlyContinue
  }
}

$line = try { Get-RustDeskIdLine 60 } catch {
  # The language mode as text: comparing it as what it is takes a .NET type
  # that Constrained Language Mode refuses.
  if ("$($ExecutionContext.SessionState.LanguageMode)" -ne 'FullLanguage') { 'SCRIPT_CONSTRAINED' } else { 'SCRIPT_FAILED' }
}
Write-Output $line
if ($line -match '^[0-9]{6,12}$') { exit 0 } else { exit 1 }
