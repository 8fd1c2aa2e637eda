; The opening of a slide show as an animator builds it, told by its trace: the order in
; which frame scripts, clip events and handlers run. A "Badge" symbol carries its class
; (registered in the symbol's init actions); the title clip plays three frames of its own
; with a blinking star inside; the root removes the title as the title removes its star:
; the star's unload handler still runs, and the title lingers (the root's frame script
; still finds it) until it has; a replay goes back to frame 1, where the badge placed by
; the timeline stays (with its count) and the footer placed later is unloaded.
movie version=8 rect=0,6000,0,4000 rate=12
background #20303C
shape 1 form=1 bounds=0,1600,0,1000
  fill solid #E8C547
  style move=0,0 fill0=1
  edge 1600 0
  edge 0 1000
  edge -1600 0
  edge 0 -1000
end
shape 2 form=1 bounds=-300,300,-300,300
  fill solid #F2F2F2
  style move=0,-300 fill0=1
  edge 300 300
  edge -300 300
  edge -300 -300
  edge 300 -300
end
shape 3 form=1 bounds=0,800,0,800
  fill solid #4FA3D9
  style move=0,0 fill0=1
  edge 800 0
  edge 0 800
  edge -800 0
  edge 0 -800
end
shape 4 form=1 bounds=0,5000,0,600
  fill solid #C8553D
  style move=0,0 fill0=1
  edge 5000 0
  edge 0 600
  edge -5000 0
  edge 0 -600
end
; The star blinks: two frames, each tracing itself.
sprite 5
  place 2 1
  script
  push "  star frame 1"
  TraceValue
  end
  frame
  script
  push "  star frame 2"
  TraceValue
  end
  frame
end
; The title: a banner with the star; its third frame takes the star away and stops.
sprite 6
  place 1 1
  place2 2 id=5 name="star" translate=1300,200
  script
  push " title frame 1"
  TraceValue
  push "star"
  VarRead
  push "onUnload"
  FuncDefine ""
  push "  star unload (its parent goes too)"
  TraceValue
  end
  MemberWrite
  end
  frame
  script
  push " title frame 2"
  TraceValue
  end
  frame
  remove 2
  script
  push " title frame 3"
  TraceValue
  push 0
  push "stop"
  FuncCall
  Discard
  end
  frame
end
; The footer: a bar.
sprite 8
  place 4 1
  frame
end
; The badge symbol, exported and given its class by its init actions.
sprite 7
  place 3 1
  frame
end
export 7 Badge
initscript 7
  push "Badge init actions"
  TraceValue
  push "_global"
  VarRead
  push "Badge"
  FuncDefine ""
  push "this"
  VarRead
  push "frames"
  push 0
  MemberWrite
  push "Badge constructor "
  push "this"
  VarRead
  push "_name"
  MemberRead
  ValueAdd
  TraceValue
  end
  MemberWrite
  push "Badge"
  VarRead
  push "prototype"
  push 0
  push "MovieClip"
  FuncConstruct
  MemberWrite
  push "Badge"
  VarRead
  push "prototype"
  MemberRead
  push "onLoad"
  FuncDefine ""
  push "Badge onLoad "
  push "this"
  VarRead
  push "_name"
  MemberRead
  ValueAdd
  TraceValue
  end
  MemberWrite
  push "Badge"
  VarRead
  push "prototype"
  MemberRead
  push "onEnterFrame"
  FuncDefine ""
  push "this"
  VarRead
  push "frames"
  push "this"
  VarRead
  push "frames"
  MemberRead
  push 1
  ValueAdd
  MemberWrite
  end
  MemberWrite
  push "Badge"
  VarRead
  push "prototype"
  MemberRead
  push "onUnload"
  FuncDefine ""
  push "Badge onUnload "
  push "this"
  VarRead
  push "_name"
  MemberRead
  ValueAdd
  push " after "
  ValueAdd
  push "this"
  VarRead
  push "frames"
  MemberRead
  ValueAdd
  push " frames"
  ValueAdd
  TraceValue
  end
  MemberWrite
  push "Badge"
  VarRead
  push "Badge"
  push 2
  push "Object"
  VarRead
  push "registerClass"
  MethodCall
  Discard
end
; Frame 1: the title and a badge placed by the timeline.
place2 1 id=6 name="title" translate=600,600
place2 2 id=7 name="badge" translate=4600,2800
script
  push "plays"
  VarRead
  push undefined
  ValueEqual
  BoolNot
  BranchIf counted
  push "plays"
  push 0
  VarWrite
counted:
  push "plays"
  push "plays"
  VarRead
  push 1
  ValueAdd
  VarWrite
  push "root frame 1, play "
  push "plays"
  VarRead
  ValueAdd
  push ": badge frames "
  ValueAdd
  push "badge"
  VarRead
  push "frames"
  MemberRead
  ValueAdd
  TraceValue
end
frame
; Frame 2: a second badge made by script, and a handler on the root.
script
  push "root frame 2"
  TraceValue
  push "plays"
  VarRead
  push 1
  ValueEqual
  BoolNot
  BranchIf attached
  push "_x"
  push 30
  push "_y"
  push 140
  push 2
  ObjectBuild
  push 10
  push "extra"
  push "Badge"
  push 4
  push "attachMovie"
  FuncCall
  Discard
  push "extra attached, frames "
  push "extra"
  VarRead
  push "frames"
  MemberRead
  ValueAdd
  TraceValue
attached:
  push "_root"
  VarRead
  push "onEnterFrame"
  FuncDefine ""
  push "root onEnterFrame at "
  push "_root"
  VarRead
  push "_currentframe"
  MemberRead
  ValueAdd
  TraceValue
  end
  MemberWrite
end
frame
; Frame 3: the title goes in the frame in which it takes its star away; a footer comes.
remove 1
place2 3 id=8 name="footer" translate=500,2000 events
  on 0x1
  push "footer load clip action"
  TraceValue
  end
  on 0x4
  push "footer unload clip action"
  TraceValue
  end
end
script
  push "root frame 3, title "
  push "title"
  VarRead
  ValueAdd
  TraceValue
end
frame
; Frame 4: the first play goes back to frame 1 and plays again; the second stops.
script
  push "root frame 4"
  TraceValue
  push "_root"
  VarRead
  push "onEnterFrame"
  MemberDelete
  Discard
push "plays"
VarRead
push 2
ValueLess
BoolNot
BranchIf last
  push 1
  push 1
  push "gotoAndPlay"
  FuncCall
  Discard
  push "went back to "
  push "_currentframe"
  VarRead
  ValueAdd
  push ", footer "
  ValueAdd
  push "footer"
  VarRead
  ValueAdd
  push ", badge frames "
  ValueAdd
  push "badge"
  VarRead
  push "frames"
  MemberRead
  ValueAdd
  TraceValue
Branch done
last:
  push 0
  push "stop"
  FuncCall
  Discard
  push "stopped; the extra badge was made by script and stays: "
  push "extra"
  VarRead
  ValueAdd
  TraceValue
done:
end
frame
