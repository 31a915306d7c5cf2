@echo off
rem What a Windows administrator writes to read the ID without rustdesk-id:
rem run RustDesk with --get-id and echo the line it prints.
for /f "delims=" %%L in ('"%ProgramFiles%\RustDesk\RustDesk.exe" --get-id') do echo %%L
