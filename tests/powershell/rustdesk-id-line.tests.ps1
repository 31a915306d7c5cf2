# rustdesk-id-line.ps1, run for real: every line of its table, from each
# host's environment, in Full and in Constrained Language Mode. The tool is
# a stand-in that answers as the case says. The script runs as it is but
# for a tool that never answers, where its 60 seconds are $Seconds.
# Usage: rustdesk-id-line.tests.ps1 -Script rustdesk-id-line.ps1 -Scratch DIR [-Shell POWERSHELL] [-Seconds N]
param([Parameter(Mandatory)] [string] $Script, [Parameter(Mandatory)] [string] $Scratch, [string] $Shell, [int] $Seconds = 3)
. (Join-Path $PSScriptRoot 'ScriptTests.ps1')
$Script = (Resolve-Path -LiteralPath $Script).ProviderPath
Initialize-ScriptTests $Scratch $Shell

$text = Get-Content -Raw -LiteralPath $Script
if (([regex]::Matches($text, 'Get-RustDeskIdLine 60\b')).Count -ne 1) { throw "$Script does not call Get-RustDeskIdLine 60 once" }
$shortened = Join-Path $script:Scratch 'rustdesk-id-line.ps1'
Set-Content -LiteralPath $shortened -Value ($text -replace 'Get-RustDeskIdLine 60\b', "Get-RustDeskIdLine $Seconds") -Encoding Ascii -NoNewline

$default = Join-Path 'Program Files' 'rustdesk-id'
$x86 = Join-Path 'Program Files (x86)' 'rustdesk-id'
$apps = Join-Path 'Apps' 'rustdesk-id'
$separator = [IO.Path]::DirectorySeparatorChar
$uninstall = 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall'
# The uninstall entries of an MSI installed in {case}\Apps [1]\rustdesk-id,
# and of another product beside it.
function Get-Entries([string] $Name) {
  @{
    $uninstall = @{}
    "$uninstall\{0A6AD1CF-8C33-4F0B-9F6A-3D3F5E1B2C4D}" = @{ DisplayName = 'Another product'; InstallLocation = "{case}$separator$x86$separator"; NoModify = 1 }
    "$uninstall\{7F5D0C39-5A56-5C4F-8D3B-6C2C25F0C1A1}" = @{ DisplayName = $Name; DisplayVersion = '0.6.0'; InstallLocation = "{case}$separator$apps$separator"; NoModify = 1; Publisher = 'the rustdesk-id authors' }
  }
}

# Tools: the folders (under the case's) holding a stand-in; NotAProgram: a
# file Windows will not start there instead. Ran: the folder the tool must
# be started from, which is its working folder too; none: not started.
# RunFolders: run folders there before, with their age in minutes; Kept:
# those that must be left. Shift: the case's time zone's offsets before and
# after its clocks changed, 2 minutes ago.
$cases = @(
  @{ What = 'an ID'; Tools = $default; Tool = 'line:123456789'; Ran = $default; Out = '123456789'; Status = 0 },
  @{ What = 'RUSTDESK_NOT_FOUND'; Tools = $default; Tool = 'line:RUSTDESK_NOT_FOUND'; Ran = $default; Out = 'RUSTDESK_NOT_FOUND'; Status = 1 },
  @{ What = 'ID_READ_FAILED'; Tools = $default; Tool = 'line:ID_READ_FAILED'; Ran = $default; Out = 'ID_READ_FAILED'; Status = 1 },
  @{ What = 'INVALID_ID'; Tools = $default; Tool = 'line:INVALID_ID'; Ran = $default; Out = 'INVALID_ID'; Status = 1 },
  @{ What = 'the tool ends without a line'; Tools = $default; Tool = 'none'; Ran = $default; Out = 'TOOL_NO_LINE'; Status = 1 },
  @{ What = 'the tool never answers: its whole tree ended'; Tools = $default; Tool = 'hang'; Ran = $default; Out = 'TOOL_TIMED_OUT'; Status = 1 },
  @{ What = 'no tool'; Tools = @(); Out = 'TOOL_MISSING'; Status = 1 },
  @{ What = 'a tool Windows will not start'; NotAProgram = $default; Out = 'TOOL_NOT_STARTED'; Status = 1 },
  @{ What = 'the run folder''s permissions not set (not an administrator)'; Tools = $default; Tool = 'line:123456789'; Icacls = 5; Out = 'SCRIPT_NOT_ADMIN'; Status = 1 },
  @{ What = 'a 32-bit host on 64-bit Windows: Program Files, not Program Files (x86)'; Host = '32-bit'; Tools = $default, $x86; Tool = 'line:123456789'; Ran = $default; Out = '123456789'; Status = 0 },
  @{ What = '32-bit Windows, without ProgramW6432: no 64-bit tool'; Host = '32-bit Windows'; Tools = $default; Tool = 'line:123456789'; Out = 'TOOL_MISSING'; Status = 1 },
  @{ What = 'the MSI in another INSTALLFOLDER, from a 32-bit host'; Host = '32-bit'; Registry = (Get-Entries 'rustdesk-id'); Tools = $apps, $x86; Tool = 'line:123456789'; Ran = $apps; Out = '123456789'; Status = 0 },
  @{ What = 'a test build''s MSI in another INSTALLFOLDER, a copy in Program Files too'; Registry = (Get-Entries 'rustdesk-id (test build)'); Tools = $default, $apps; Tool = 'line:123456789'; Ran = $apps; Out = '123456789'; Status = 0 },
  @{ What = 'the MSI''s folder without the tool: Program Files'; Registry = (Get-Entries 'rustdesk-id'); Tools = $default; Tool = 'line:123456789'; Ran = $default; Out = '123456789'; Status = 0 },
  @{ What = 'run folders of 11 minutes go; of 9, and from the future (the clock set back), stay; in th-TH'; Culture = 'th-TH'; Tools = $default; Tool = 'line:123456789'; Ran = $default
     RunFolders = @{ 'run-1' = -11; 'run-2' = -9; 'run-3' = 60 }; Kept = 'run-2', 'run-3'; Out = '123456789'; Status = 0 },
  @{ What = 'the clocks put forward an hour 2 minutes ago: another run''s folder of 5 minutes stays; in fa-IR'; Culture = 'fa-IR'; Shift = 0, 60
     Tools = $default; Tool = 'line:123456789'; Ran = $default; RunFolders = @{ 'run-2' = -5 }; Kept = 'run-2'; Out = '123456789'; Status = 0 },
  @{ What = 'the clocks put back an hour 2 minutes ago: a run folder of 11 minutes goes, one of 9 stays; in ar-SA'; Culture = 'ar-SA'; Shift = 60, 0
     Tools = $default; Tool = 'line:123456789'; Ran = $default; RunFolders = @{ 'run-1' = -11; 'run-2' = -9 }; Kept = 'run-2'; Out = '123456789'; Status = 0 }
)

foreach ($case in $cases) {
  foreach ($mode in 'FullLanguage', 'ConstrainedLanguage') {
    $what = "$($case.What) [$mode]"
    if ($case['Shift'] -and $script:OnWindows) { Skip-Case $what 'a time zone of its own needs Linux (TZ, zic)'; continue }
    $folder = New-CaseFolder
    $zone = if ($case['Shift']) { New-ShiftedZone $folder $case.Shift[0] $case.Shift[1] 2 }
    $log = Join-Path $folder 'calls.log'
    $environment = Get-HostEnvironment $(if ($case['Host']) { $case.Host } else { '64-bit' }) $folder
    $environment['STANDIN_DIR'] = $script:StandIns
    $environment['STANDIN_LOG'] = $log
    $environment['STANDIN_REG'] = Join-Path $folder 'registry'
    $environment['STANDIN_TOOL'] = $case['Tool']
    $environment['STANDIN_ICACLS_EXIT'] = if ($case['Icacls']) { "$($case.Icacls)" } else { $null }
    if ($case['Registry']) {
      $keys = @{}
      foreach ($key in $case.Registry.Keys) {
        $keys[$key] = @{}
        foreach ($name in $case.Registry[$key].Keys) { $keys[$key][$name] = $case.Registry[$key][$name] -replace '\{case\}', $folder }
      }
      Write-Registry $folder $keys
    }
    $toolFolders = @()
    foreach ($place in @($case['Tools']) + @($case['NotAProgram']) | Where-Object { $_ }) {
      $toolFolder = Join-Path $folder $place
      New-Item -ItemType Directory -Path $toolFolder -Force | Out-Null
      $toolFolders += $toolFolder
      if ($place -eq $case['NotAProgram']) {
        Set-Content -LiteralPath (Join-Path $toolFolder 'rustdesk-id.exe') -Value 'not a program' -Encoding Ascii
      } else {
        Copy-Item -LiteralPath (Join-Path $script:StandIns 'rustdesk-id.exe') (Join-Path $toolFolder 'rustdesk-id.exe')
      }
    }
    $now = (Get-Date).ToUniversalTime()
    if ($case['RunFolders']) {
      foreach ($name in $case.RunFolders.Keys) {
        $made = New-Item -ItemType Directory -Path (Join-Path (Join-Path $folder $case.Ran) $name)
        $made.CreationTimeUtc = $now.AddMinutes($case.RunFolders[$name])
      }
    }

    $result = Invoke-Script $(if ($case['Tool'] -eq 'hang') { $shortened } else { $Script }) $mode $environment $case['Culture'] $zone

    $problems = @()
    $calls = Get-StandInCalls $log
    $tools = @($calls | Where-Object { $_[0] -eq 'rustdesk-id.exe' })
    if ($case['Ran']) {
      $ran = Join-Path $folder $case.Ran
      if ($tools.Count -ne 1) { $problems += "the tool ran $($tools.Count) times" }
      elseif ($tools[0][1] -ne (Join-Path $ran 'rustdesk-id.exe') -or $tools[0][2] -ne $ran -or $tools[0].Count -ne 4) {
        $problems += "the tool ran as '$($tools[0][1])' in '$($tools[0][2])' with $($tools[0].Count - 4) arguments, not from $ran"
      }
      # The run folder left to SYSTEM and Administrators before the tool writes to it.
      $first = @($calls | ForEach-Object { $_[0] })
      $icacls = @($calls | Where-Object { $_[0] -eq 'icacls.exe' })
      if ($icacls.Count -ne 1 -or [array]::IndexOf($first, 'icacls.exe') -gt [array]::IndexOf($first, 'rustdesk-id.exe') -or
          $icacls[0][1] -notlike (Join-Path $ran 'run-*') -or ($icacls[0] -join ' ') -notlike '* /inheritance:r /grant:r `*S-1-5-18:(OI)(CI)F `*S-1-5-32-544:(OI)(CI)F') {
        $problems += "icacls: $(@($icacls | ForEach-Object { $_ -join ' ' }) -join '; ')"
      }
    } elseif ($tools.Count -ne 0) {
      $problems += "the tool ran: $($tools[0] -join ' ')"
    }
    # A tool that never answered: it and the child it started are ended.
    $ended = @($tools | ForEach-Object { $_[3] }) + @($calls | Where-Object { $_[0] -eq 'child' } | ForEach-Object { $_[1] })
    if ($case['Tool'] -eq 'hang') {
      if ($ended.Count -ne 2) { $problems += "the stand-in noted $($ended.Count) processes, not the tool and its child" }
      if (-not @($calls | Where-Object { $_[0] -eq 'taskkill.exe' -and ($_ -join ' ') -like '* /T *' })) { $problems += 'taskkill /T was not called' }
    }
    $deadline = (Get-Date).AddSeconds(30)
    while (($running = @($ended | Where-Object { Get-Process -Id $_ -ErrorAction SilentlyContinue })).Count -and (Get-Date) -lt $deadline) { Start-Sleep -Milliseconds 200 }
    if ($running.Count) {
      $problems += "still running: $($running -join ', ')"
      foreach ($id in $running) { Stop-Process -Id $id -Force -ErrorAction SilentlyContinue }
    }
    # The run's own folder is removed; others as the case says.
    $left = @($toolFolders | ForEach-Object { Get-ChildItem -LiteralPath $_ -Directory -Filter 'run-*' } | ForEach-Object Name | Sort-Object)
    $kept = @($case['Kept'] | Where-Object { $_ } | Sort-Object)
    if (($left -join ' ') -cne ($kept -join ' ')) { $problems += "run folders left: '$($left -join ' ')', expected '$($kept -join ' ')'" }

    Test-Result $what $result $case.Out $case.Status $problems
  }
}
Complete-ScriptTests 'rustdesk-id-line.ps1'
