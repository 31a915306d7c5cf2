// The stand-ins of the scripts' tests on Windows, one program under four
// names, as the shell scripts beside it are on Linux: reg.exe prints the
// values the test wrote for a key (64-bit view only); icacls.exe and the
// tool answer as the test says; taskkill.exe passes the call on to
// Windows' own. Each notes its call in STANDIN_LOG, its fields tab-separated.
// C# 5, for the .NET Framework's compiler.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Text;
using System.Threading;

static class StandIn {
  static void Log(params string[] fields) {
    File.AppendAllText(Environment.GetEnvironmentVariable("STANDIN_LOG"), string.Join("\t", fields) + "\n");
  }

  static string[] With(string first, string[] rest) {
    var all = new List<string> { first };
    all.AddRange(rest);
    return all.ToArray();
  }

  static int Main(string[] args) {
    string self = System.Reflection.Assembly.GetEntryAssembly().Location;
    string name = Path.GetFileName(self).ToLowerInvariant();
    if (name == "rustdesk-id.exe" && args.Length == 1 && args[0] == "child") {
      Thread.Sleep(600000);
      return 0;
    }
    if (name == "rustdesk-id.exe") {
      Log(With(name, With(self, With(Environment.CurrentDirectory, With(Process.GetCurrentProcess().Id.ToString(), args)))));
    } else {
      Log(With(name, args));
    }
    switch (name) {
      case "reg.exe": return Reg(args);
      case "icacls.exe": {
        string status = Environment.GetEnvironmentVariable("STANDIN_ICACLS_EXIT");
        return string.IsNullOrEmpty(status) ? 0 : int.Parse(status);
      }
      case "taskkill.exe": {
        var start = new ProcessStartInfo(Path.Combine(Environment.GetEnvironmentVariable("SystemRoot"), @"System32\taskkill.exe"), string.Join(" ", args));
        start.UseShellExecute = false;
        using (Process windows = Process.Start(start)) {
          windows.WaitForExit();
          return windows.ExitCode;
        }
      }
      case "rustdesk-id.exe": return Tool();
    }
    Console.Error.WriteLine("no stand-in named " + name);
    return 2;
  }

  // reg query KEY [/s] /reg:64: the heading of each key and its values'
  // lines, as reg.exe prints them, CR LF.
  static int Reg(string[] args) {
    if (args.Length < 2 || args[0] != "query") { Console.Error.WriteLine("ERROR: Invalid syntax."); return 1; }
    bool below = Array.IndexOf(args, "/s") >= 0;
    bool view64 = Array.IndexOf(args, "/reg:64") >= 0;
    string folder = Environment.GetEnvironmentVariable("STANDIN_REG");
    string file = Path.Combine(folder, args[1].Replace('\\', '#'));
    if (!view64 || !File.Exists(file)) {
      Console.Error.WriteLine("ERROR: The system was unable to find the specified registry key or value.");
      return 1;
    }
    var found = new List<string> { file };
    if (below) {
      var more = new List<string>(Directory.GetFiles(folder, Path.GetFileName(file) + "#*"));
      more.Sort(StringComparer.Ordinal);
      found.AddRange(more);
    }
    var text = new StringBuilder();
    foreach (string key in found) {
      string heading = Path.GetFileName(key).Replace('#', '\\');
      if (heading.StartsWith("HKLM\\")) heading = "HKEY_LOCAL_MACHINE" + heading.Substring(4);
      text.Append("\r\n" + heading + "\r\n");
      foreach (string line in File.ReadAllLines(key)) text.Append(line + "\r\n");
    }
    text.Append("\r\n");
    Console.Out.Write(text.ToString());
    return 0;
  }

  // STANDIN_TOOL: line:TEXT writes TEXT and a line feed; none, nothing;
  // hang starts a child that waits and waits itself.
  static int Tool() {
    string behaviour = Environment.GetEnvironmentVariable("STANDIN_TOOL") ?? "";
    if (behaviour.StartsWith("line:")) {
      byte[] line = Encoding.ASCII.GetBytes(behaviour.Substring(5) + "\n");
      using (Stream output = Console.OpenStandardOutput()) output.Write(line, 0, line.Length);
      return 0;
    }
    if (behaviour == "none") return 0;
    if (behaviour == "hang") {
      var start = new ProcessStartInfo(System.Reflection.Assembly.GetEntryAssembly().Location, "child");
      start.UseShellExecute = false;
      Process child = Process.Start(start);
      Log("child", child.Id.ToString());
      Thread.Sleep(600000);
      return 0;
    }
    Console.Error.WriteLine("unknown STANDIN_TOOL '" + behaviour + "'");
    return 2;
  }
}
