# rustdesk-id-last.ps1, run for real: every row of its table, in Full and
# in Constrained Language Mode, on the record as reg.exe's stand-in gives
# it, in cultures with other calendars and in other time zones. Times are
# written relative to the case's now: the machine's clock, or on Linux a
# clock fixed by faketime, for the edges of the 72 hours to the second.
# Usage: rustdesk-id-last.tests.ps1 -Script rustdesk-id-last.ps1 -Scratch DIR [-Shell POWERSHELL]
param([Parameter(Mandatory)] [string] $Script, [Parameter(Mandatory)] [string] $Scratch, [string] $Shell)
. (Join-Path $PSScriptRoot 'ScriptTests.ps1')
$Script = (Resolve-Path -LiteralPath $Script).ProviderPath
Initialize-ScriptTests $Scratch $Shell

$key = 'HKLM\SOFTWARE\rustdesk-id'
# A record's times: {-72h}, {+1h}, {-72h-1s}..., the case's now moved by so
# many hours and seconds, as the recorder writes them.
function Expand-Times([string] $Text, [datetime] $Now) {
  [regex]::Replace($Text, '\{([+-][0-9]+)h(?:([+-][0-9]+)s)?\}', {
      param($found)
      $seconds = if ($found.Groups[2].Success) { [int] $found.Groups[2].Value } else { 0 }
      $Now.AddHours([int] $found.Groups[1].Value).AddSeconds($seconds).ToString("yyyy-MM-dd'T'HH:mm:ss'Z'", [cultureinfo]::InvariantCulture)
    })
}

# Clock: a fixed now (UTC), Linux only; else the machine's, and the times
# keep a margin of minutes from the edges.
$cases = @(
  @{ What = 'an ID of 71 hours ago'; Record = @{ Line = '0123456789'; Time = '{-71h}'; Version = '0.6.0'; Id = '0123456789'; IdTime = '{-71h}' }; Out = '0123456789'; Status = 0 },
  @{ What = 'a failed run since an ID of 71 hours ago'; Record = @{ Line = 'ID_READ_FAILED'; Time = '{-0h}'; Version = '0.6.0'; Id = '0123456789'; IdTime = '{-71h}' }; Out = '0123456789'; Status = 0 },
  @{ What = 'an ID of 73 hours ago and a run since'; Record = @{ Line = 'RUSTDESK_NOT_FOUND'; Time = '{-0h}'; Version = '0.6.0'; Id = '0123456789'; IdTime = '{-73h}' }; Out = 'RUSTDESK_NOT_FOUND'; Status = 1 },
  @{ What = 'INVALID_ID and no ID'; Record = @{ Line = 'INVALID_ID'; Time = '{-71h}'; Version = '0.6.0' }; Out = 'INVALID_ID'; Status = 1 },
  @{ What = 'an Id that is no ID'; Record = @{ Line = 'ID_READ_FAILED'; Time = '{-1h}'; Version = '0.6.0'; Id = '12345'; IdTime = '{-1h}' }; Out = 'ID_READ_FAILED'; Status = 1 },
  @{ What = "0.5.0's record of an ID, without Id"; Record = @{ Line = '0123456789'; Time = '{-71h}'; Version = '0.5.0' }; Out = '0123456789'; Status = 0 },
  @{ What = 'a record of 73 hours ago'; Record = @{ Line = '0123456789'; Time = '{-73h}'; Version = '0.6.0'; Id = '0123456789'; IdTime = '{-73h}' }; Out = 'STALE_RECORD {-73h}'; Status = 1 },
  @{ What = 'a Time it does not write, with a space'; Record = @{ Line = 'ID_READ_FAILED'; Time = '18.12.2026 05:40:00'; Version = '0.6.0' }; Out = 'STALE_RECORD 18.12.2026 05:40:00'; Status = 1 },
  @{ What = 'a Time in local time'; Record = @{ Line = 'ID_READ_FAILED'; Time = '2026-12-18T05:40:00'; Version = '0.6.0' }; Out = 'STALE_RECORD 2026-12-18T05:40:00'; Status = 1 },
  @{ What = "the MSI's DAILY_RECORD alone"; Record = @{ DAILY_RECORD = '1' }; Out = 'NO_RECORD'; Status = 1 },
  @{ What = 'no key'; Out = 'NO_RECORD'; Status = 1 },
  @{ What = 'times in the future (the clock set back since)'; Record = @{ Line = 'INVALID_ID'; Time = '{+1h}'; Version = '0.6.0'; Id = '0123456789'; IdTime = '{+1h}' }; Out = '0123456789'; Status = 0 },
  @{ What = 'an ID of exactly 72 hours ago'; Clock = '2027-01-04 12:00:00'; Record = @{ Line = 'INVALID_ID'; Time = '{-0h}'; Id = '0123456789'; IdTime = '{-72h}' }; Out = '0123456789'; Status = 0 },
  @{ What = 'an ID of 72 hours and a second ago'; Clock = '2027-01-04 12:00:00'; Record = @{ Line = 'INVALID_ID'; Time = '{-0h}'; Id = '0123456789'; IdTime = '{-72h-1s}' }; Out = 'INVALID_ID'; Status = 1 },
  @{ What = 'a run of exactly 72 hours ago'; Clock = '2027-01-04 12:00:00'; Record = @{ Line = 'ID_READ_FAILED'; Time = '{-72h}' }; Out = 'ID_READ_FAILED'; Status = 1 },
  @{ What = 'a run of 72 hours and a second ago'; Clock = '2027-01-04 12:00:00'; Record = @{ Line = 'ID_READ_FAILED'; Time = '{-72h-1s}' }; Out = 'STALE_RECORD {-72h-1s}'; Status = 1 },
  @{ What = 'th-TH (Buddhist calendar): 71 hours'; Culture = 'th-TH'; Record = @{ Line = 'INVALID_ID'; Time = '{-1h}'; Id = '0123456789'; IdTime = '{-71h}' }; Out = '0123456789'; Status = 0 },
  @{ What = 'th-TH (Buddhist calendar): 73 hours'; Culture = 'th-TH'; Record = @{ Line = '0123456789'; Time = '{-73h}' }; Out = 'STALE_RECORD {-73h}'; Status = 1 },
  @{ What = 'ar-SA (Umm al-Qura calendar), Asia/Riyadh: the edge'; Culture = 'ar-SA'; Zone = 'Asia/Riyadh'; Clock = '2027-03-10 21:00:00'; Record = @{ Line = 'INVALID_ID'; Time = '{-72h-1s}'; Id = '0123456789'; IdTime = '{-72h}' }; Out = '0123456789'; Status = 0 },
  @{ What = 'fa-IR (Persian calendar), Asia/Tehran, at its new year: the edge'; Culture = 'fa-IR'; Zone = 'Asia/Tehran'; Clock = '2027-03-21 00:00:00'; Record = @{ Line = 'INVALID_ID'; Time = '{-72h-1s}'; Id = '0123456789'; IdTime = '{-72h-1s}' }; Out = 'STALE_RECORD {-72h-1s}'; Status = 1 },
  @{ What = 'America/New_York, in the hour the clocks went back, 72 hours after the same hour'; Zone = 'America/New_York'; Clock = '2026-11-04 06:30:00'; Record = @{ Line = 'INVALID_ID'; Time = '{-0h}'; Id = '0123456789'; IdTime = '2026-11-01T06:30:00Z' }; Out = '0123456789'; Status = 0 },
  @{ What = 'America/New_York, an ID of the first of the hours the clocks went back, 72 hours and one after'; Zone = 'America/New_York'; Clock = '2026-11-04 06:30:00'; Record = @{ Line = 'INVALID_ID'; Time = '{-0h}'; Id = '0123456789'; IdTime = '2026-11-01T05:30:00Z' }; Out = 'INVALID_ID'; Status = 1 },
  @{ What = 'Europe/Berlin, just after the clocks went forward, an ID of 72 hours before'; Zone = 'Europe/Berlin'; Clock = '2027-03-31 01:00:00'; Record = @{ Line = 'INVALID_ID'; Time = '{-0h}'; Id = '0123456789'; IdTime = '2027-03-28T01:00:00Z' }; Out = '0123456789'; Status = 0 }
)

foreach ($case in $cases) {
  foreach ($mode in 'FullLanguage', 'ConstrainedLanguage') {
    $what = "$($case.What) [$mode]"
    if (($case['Clock'] -or $case['Zone']) -and $script:OnWindows) { Skip-Case $what 'a time zone and a clock of its own need Linux (TZ, faketime)'; continue }
    $folder = New-CaseFolder
    $now = if ($case['Clock']) { [datetime]::SpecifyKind([datetime] $case.Clock, 'Utc') } else { [datetime]::UtcNow }
    if ($case['Record']) {
      $values = @{}
      foreach ($name in $case.Record.Keys) { $values[$name] = Expand-Times $case.Record[$name] $now }
      Write-Registry $folder @{ $key = $values }
    }
    $environment = @{ STANDIN_DIR = $script:StandIns; STANDIN_LOG = (Join-Path $folder 'calls.log'); STANDIN_REG = (Join-Path $folder 'registry') }
    # faketime reads its time as the case's local time.
    $clock = if ($case['Clock']) {
      $zone = if ($case['Zone']) { [TimeZoneInfo]::FindSystemTimeZoneById($case.Zone) } else { [TimeZoneInfo]::Local }
      [TimeZoneInfo]::ConvertTimeFromUtc($now, $zone).ToString('yyyy-MM-dd HH:mm:ss', [cultureinfo]::InvariantCulture)
    }
    $result = Invoke-Script $Script $mode $environment $case['Culture'] $case['Zone'] $clock
    Test-Result $what $result (Expand-Times $case.Out $now) $case.Status @()
  }
}
Complete-ScriptTests 'rustdesk-id-last.ps1'
