# rustdesk-id-last.ps1: what rustdesk-id-record.exe last kept in
# HKLM\SOFTWARE\rustdesk-id, in one line: the ID (Id) when it was recorded
# in the last 3 days (IdTime); else the last run's line (Line) when that
# run was in the last 3 days (Time); else STALE_RECORD and the Time; or
# NO_RECORD when there is no Time. Exits with 0 for a current ID, 1
# otherwise. Windows PowerShell 5.1 or PowerShell 7, 32- or 64-bit host, in
# Full or Constrained Language Mode.
$record = @{}
# reg.exe with /reg:64 reads the 64-bit registry from a 32-bit host too.
# A value's text runs to the end of its line, spaces and all.
foreach ($text in (reg.exe query 'HKLM\SOFTWARE\rustdesk-id' /reg:64 2>$null)) {
  if ($text -match '^\s+(Id|IdTime|Line|Time)\s+REG_SZ\s+(.*?)\s*$') { $record[$Matches[1]] = $Matches[2] }
}

# Whether a time of the recorder's (2026-12-18T05:40:00Z, UTC) is at most 72
# hours old. Read as UTC in the invariant culture and compared with UTC,
# with no local time between: neither the machine's language, calendar nor
# time zone changes it. DateTime and CultureInfo are among the types
# Constrained Language Mode allows.
function Test-Recent([string] $Text) {
  try {
    $time = [datetime]::ParseExact($Text, "yyyy-MM-dd'T'HH:mm:ss'Z'", [cultureinfo]::InvariantCulture, 'AssumeUniversal, AdjustToUniversal')
    $time -ge [datetime]::UtcNow.AddHours(-72)
  } catch { $false }
}

if ($record['Id'] -match '^[0-9]{6,12}$' -and (Test-Recent $record['IdTime'])) { $line = $record['Id'] }
elseif ($record['Line'] -and (Test-Recent $record['Time'])) { $line = $record['Line'] }
elseif ($record['Time']) { $line = "STALE_RECORD $($record['Time'])" }
else { $line = 'NO_RECORD' }
Write-Output $line
if ($line -match '^[0-9]{6,12}$') { exit 0 } else { exit 1 }
