; Shows what the player says about itself and the machine, as a page of text would:
; one line for each capability, then the query string a server would be sent.
movie version=8 rect=0,6000,0,4000 rate=12
background #FFFFFF

script
  push "version: " "System"
  VarRead
  push "capabilities"
  MemberRead
  push "version"
  MemberRead
  ValueAdd
  TraceValue
  push "playerType: " "System"
  VarRead
  push "capabilities"
  MemberRead
  push "playerType"
  MemberRead
  ValueAdd
  TraceValue
  push "os: " "System"
  VarRead
  push "capabilities"
  MemberRead
  push "os"
  MemberRead
  ValueAdd
  TraceValue
  push "manufacturer: " "System"
  VarRead
  push "capabilities"
  MemberRead
  push "manufacturer"
  MemberRead
  ValueAdd
  TraceValue
  push "hasAudio: " "System"
  VarRead
  push "capabilities"
  MemberRead
  push "hasAudio"
  MemberRead
  ValueAdd
  TraceValue
  push "hasMP3: " "System"
  VarRead
  push "capabilities"
  MemberRead
  push "hasMP3"
  MemberRead
  ValueAdd
  TraceValue
  push "hasAccessibility: " "System"
  VarRead
  push "capabilities"
  MemberRead
  push "hasAccessibility"
  MemberRead
  ValueAdd
  TraceValue
  push "isDebugger: " "System"
  VarRead
  push "capabilities"
  MemberRead
  push "isDebugger"
  MemberRead
  ValueAdd
  TraceValue
  push "screenResolutionX: " "System"
  VarRead
  push "capabilities"
  MemberRead
  push "screenResolutionX"
  MemberRead
  ValueAdd
  TraceValue
  push "screenResolutionY: " "System"
  VarRead
  push "capabilities"
  MemberRead
  push "screenResolutionY"
  MemberRead
  ValueAdd
  TraceValue
  push "screenDPI: " "System"
  VarRead
  push "capabilities"
  MemberRead
  push "screenDPI"
  MemberRead
  ValueAdd
  TraceValue
  push "screenColor: " "System"
  VarRead
  push "capabilities"
  MemberRead
  push "screenColor"
  MemberRead
  ValueAdd
  TraceValue
  push "pixelAspectRatio: " "System"
  VarRead
  push "capabilities"
  MemberRead
  push "pixelAspectRatio"
  MemberRead
  ValueAdd
  TraceValue
  push "avHardwareDisable: " "System"
  VarRead
  push "capabilities"
  MemberRead
  push "avHardwareDisable"
  MemberRead
  ValueAdd
  TraceValue
  push "localFileReadDisable: " "System"
  VarRead
  push "capabilities"
  MemberRead
  push "localFileReadDisable"
  MemberRead
  ValueAdd
  TraceValue
  push "serverString: " "System"
  VarRead
  push "capabilities"
  MemberRead
  push "serverString"
  MemberRead
  ValueAdd
  TraceValue
  ClipStop
end
frame
