; A kiosk movie as a projector plays it. Its first frame asks the host for full screen,
; an unscaled stage, no menu bar and every key for itself: host commands, written in any
; case, which are never loaded as URLs (one the host does not know does nothing). The
; frame after reads back what the player made of them, the stage ticks once a frame, and
; the button's release asks the host to quit: the run ends there, with no later tick.
movie version=8 rect=0,6000,0,4000 rate=12
background #203040

shape 1 form=1 bounds=0,3000,0,1200
  fill solid #C04030
  style move=0,0 fill0=1
  edge 3000 0
  edge 0 1200
  edge -3000 0
  edge 0 -1200
end
sprite 10
  place 1 1
  frame
end
place2 1 id=10 name="quit" translate=1500,1400
script
  UrlRequest "QXCommand:FullScreen" "true"
  UrlRequest "qxcommand:allowscale" "false"
  UrlRequest "QXCommand:showmenu" "0"
  UrlRequest "QXCommand:trapallkeys" "yes"
  UrlRequest "QXCommand:launch" "rockets"
  ; quit.onRelease = function() { trace("quit pressed"); getURL("QXCommand:quit", ""); };
  push "quit"
  VarRead
  push "onRelease"
  FuncDefine ""
    push "quit pressed"
    TraceValue
    UrlRequest "QXCommand:quit" ""
  end
  MemberWrite
  ; ticks = 0; _root.onEnterFrame = function() { ticks = ticks + 1; trace("tick " + ticks); };
  push "ticks" 0
  VarWrite
  push "_root"
  VarRead
  push "onEnterFrame"
  FuncDefine ""
    push "ticks" "ticks"
    VarRead
    push 1
    ValueAdd
    VarWrite
    push "tick " "ticks"
    VarRead
    ValueAdd
    TraceValue
  end
  MemberWrite
end
frame
frame
script
  ; trace("scaleMode " + Stage.scaleMode + ", showMenu " + Stage.showMenu + ", width " + Stage.width);
  push "scaleMode "
  push "Stage"
  VarRead
  push "scaleMode"
  MemberRead
  ValueAdd
  push ", showMenu "
  ValueAdd
  push "Stage"
  VarRead
  push "showMenu"
  MemberRead
  ValueAdd
  push ", width "
  ValueAdd
  push "Stage"
  VarRead
  push "width"
  MemberRead
  ValueAdd
  TraceValue
  ClipStop
end
frame
