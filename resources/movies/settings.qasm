; The settings dialog: 215 x 138 pixels, loaded by the player into a hidden level with the
; settings site's URL. The player gives its root "inputState" (mode 0 a settings panel,
; 1 a storage request, 2 the camera and microphone question, 5 the cross-domain question;
; the domain and the sizes in KB) and takes its answers through "AlertResponse". A settings
; panel shows the panel stored in the global setting "panel" (0 privacy, 1 local storage,
; 2 microphone, 3 camera).
movie version=8 rect=0,4300,0,2760 rate=12

background #E8E8E8

; The panel's face and border.
shape 1 form=3 bounds=0,4300,0,2760
  fill solid #F4F4F4FF
  linestyle 20 #505050FF
  style move=10,10 fill0=1 line=1
  edge 4280 0
  edge 0 2740
  edge -4280 0
  edge 0 -2740
end
; The title bar.
shape 2 form=3 bounds=0,4300,0,440
  fill solid #3A5A8CFF
  style move=20,20 fill0=1
  edge 4260 0
  edge 0 420
  edge -4260 0
  edge 0 -420
end
; A button's face.
shape 3 form=3 bounds=0,1300,0,440
  fill solid #D0D8E4FF
  linestyle 20 #3A5A8CFF
  style move=0,0 fill0=1 line=1
  edge 1300 0
  edge 0 440
  edge -1300 0
  edge 0 -440
end

edittext 10 bounds=0,4100,0,400 readonly noselect color=#FFFFFFFF var=title text=""
edittext 11 bounds=0,3900,0,1300 readonly noselect multiline wordwrap color=#202020FF var=message text=""
edittext 12 bounds=0,1300,0,400 readonly noselect align=2 color=#202020FF var=allowCaption text=""
edittext 13 bounds=0,1300,0,400 readonly noselect align=2 color=#202020FF var=denyCaption text=""

; Allow: 1 for the camera question, "ok" for a settings panel, else "allow".
button 20
  record uodh 3 1
  on release
    push "answer" "allow"
    VarWrite
    push "inputState"
    VarRead
    push "mode"
    MemberRead
    push 2
    StrictEqual
    BranchIf privacy
    push "inputState"
    VarRead
    push "mode"
    MemberRead
    push 0
    StrictEqual
    BranchIf panel
    Branch send
    privacy:
    push "answer" 1
    VarWrite
    Branch send
    panel:
    push "answer" "ok"
    VarWrite
    send:
    push "AlertResponse" "answer"
    VarRead
    VarWrite
  end
end
; Deny: 0 for the camera question, "ok" (close) for a settings panel, else "deny".
button 21
  record uodh 3 1
  on release
    push "answer" "deny"
    VarWrite
    push "inputState"
    VarRead
    push "mode"
    MemberRead
    push 2
    StrictEqual
    BranchIf privacy
    push "inputState"
    VarRead
    push "mode"
    MemberRead
    push 0
    StrictEqual
    BranchIf panel
    Branch send
    privacy:
    push "answer" 0
    VarWrite
    Branch send
    panel:
    push "answer" "ok"
    VarWrite
    send:
    push "AlertResponse" "answer"
    VarRead
    VarWrite
  end
end

place2 1 id=1
place2 2 id=2
place2 3 id=10 translate=140,40
place2 4 id=11 translate=200,560
place2 5 id=20 translate=1500,2160
place2 6 id=12 translate=1500,2180
place2 7 id=21 translate=2900,2160
place2 8 id=13 translate=2900,2180

; Which panel: the request's mode, else the stored panel.
script
  push "AlertResponse" "layout"
  VarWrite
  push "allowCaption" "Allow"
  VarWrite
  push "denyCaption" "Deny"
  VarWrite
  push "mode" "inputState"
  VarRead
  push "mode"
  MemberRead
  VarWrite
  push "mode"
  VarRead
  push 1
  StrictEqual
  BranchIf storage
  push "mode"
  VarRead
  push 2
  StrictEqual
  BranchIf privacy
  push "mode"
  VarRead
  push 5
  StrictEqual
  BranchIf cross
  push "allowCaption" "OK"
  VarWrite
  push "denyCaption" "Close"
  VarWrite
  push "/support/vexilplayer/sys" "settings" 2 "SharedObject"
  VarRead
  push "getLocal"
  MethodCall
  push "data"
  MemberRead
  push "panel"
  MemberRead
  Dup
  push 1
  StrictEqual
  BranchIf storagePanel
  Dup
  push 2
  StrictEqual
  BranchIf microphone
  Dup
  push 3
  StrictEqual
  BranchIf camera
  Discard
  push "title" "Privacy"
  VarWrite
  push "message" "Camera and microphone access for " "inputState"
  VarRead
  push "domain"
  MemberRead
  ValueAdd
  push "."
  ValueAdd
  VarWrite
  Branch done
  storagePanel:
  Discard
  push "title" "Local storage"
  VarWrite
  push "message" "Information stored by " "inputState"
  VarRead
  push "domain"
  MemberRead
  ValueAdd
  push ": " "inputState"
  VarRead
  push "kcurrent"
  MemberRead
  ValueAdd
  ValueAdd
  push " KB."
  ValueAdd
  VarWrite
  Branch done
  microphone:
  Discard
  push "title" "Microphone"
  VarWrite
  push "message" "No recording device is in use."
  VarWrite
  Branch done
  camera:
  Discard
  push "title" "Camera"
  VarWrite
  push "message" "No camera is in use."
  VarWrite
  Branch done
  storage:
  push "title" "Local storage"
  VarWrite
  push "message" "inputState"
  VarRead
  push "domain"
  MemberRead
  push " asks for " "inputState"
  VarRead
  push "krequest"
  MemberRead
  ValueAdd
  ValueAdd
  push " KB of local storage (it uses " "inputState"
  VarRead
  push "kcurrent"
  MemberRead
  ValueAdd
  ValueAdd
  push " KB)."
  ValueAdd
  VarWrite
  Branch done
  privacy:
  push "title" "Privacy"
  VarWrite
  push "message" "inputState"
  VarRead
  push "domain"
  MemberRead
  push " asks to use your camera and microphone."
  ValueAdd
  VarWrite
  Branch done
  cross:
  push "title" "Security"
  VarWrite
  push "message" "inputState"
  VarRead
  push "domain"
  MemberRead
  push " asks to use data of " "inputState"
  VarRead
  push "providerDomain"
  MemberRead
  ValueAdd
  ValueAdd
  push "."
  ValueAdd
  VarWrite
  done:
  ClipStop
end
frame
